// The reader: JSON text to values.
#include <cstdint>
#include <span>
#include <bit>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_internal.h"
#include "base/json_reader.h"

namespace zarnik::base::json {
namespace {

using namespace detail;

// Builds values while the walker reads. The members of the open objects are gathered in
// one plain vector of pairs, each object's members after those of the objects around it,
// and moved into their object when it closes, where its repeated keys are settled and its
// index built once. One vector for all keeps the reading of a small value to a few
// allocations.
class Builder {
public:
    Builder() {
        stack_.reserve(8);
        pending_.reserve(16);
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    Status scalar(std::string_view lit, std::size_t, char first, bool plain) {
        Value v;
        switch (first) {
            case '"': {
                std::string str;
                appendString(lit, plain, str);
                v = std::move(str);
                break;
            }
            case 't': v = true; break;
            case 'f': v = false; break;
            case 'n': break;
            default: v = decodeNumber(lit);
        }
        place(std::move(v));
        return {};
    }
    void key(std::string_view lit, bool plain) {
        key_.clear();
        appendString(lit, plain, key_);
    }
    void open(char c) {
        const bool object = c == '{';
        Open o = place(object ? Value::object() : Value::array());
        o.object = object;
        o.first = pending_.size();
        stack_.push_back(o);
    }
    void close() {
        const Open o = stack_.back();
        stack_.pop_back();
        if (o.object) finish(targetOf(o), o.first);
    }
    Value take() { return std::move(root_); }

private:
    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
    struct Open {
        // The placed container: the root or an array element, whose place is stable while
        // it is open; or, for an object member, its position in pending_ (which moves).
        Value* target = nullptr;
        std::size_t slot = kNoSlot;
        std::size_t first = 0;  // an object's first member in pending_
        bool object = false;
    };

    Value& targetOf(const Open& o) { return o.slot == kNoSlot ? *o.target : pending_[o.slot].second; }

    Open place(Value&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return Open{&root_};
        }
        Open& top = stack_.back();
        if (!top.object) {
            auto& arr = Access::array(targetOf(top));
            arr.push_back(std::move(v));
            return Open{&arr.back()};
        }
        pending_.emplace_back(std::move(key_), std::move(v));
        key_.clear();
        return Open{nullptr, pending_.size() - 1};
    }

    // Moves the members gathered from `first` on into the object. A repeated key keeps only
    // its last member, at the last member's position: decoders that walk the members in
    // order then see what a streaming decoder sees, the last value overwriting the earlier
    // ones.
    void finish(Value& target, std::size_t first) {
        std::span<Member> m(pending_.data() + first, pending_.size() - first);
        std::vector<bool> keep;
        bool repeated = false;
        if (m.size() <= 16) {
            // Small objects, the common case, are checked without a hash table.
            for (std::size_t i = 1; i < m.size() && !repeated; ++i)
                for (std::size_t j = 0; j < i && !repeated; ++j) repeated = m[i].first == m[j].first;
            if (repeated) {
                keep.assign(m.size(), true);
                for (std::size_t i = 0; i < m.size(); ++i)
                    for (std::size_t j = i + 1; j < m.size() && keep[i]; ++j) keep[i] = m[i].first != m[j].first;
            }
        } else {
            // Each key's last member, in a table of positions (open addressing, no node to
            // allocate per key).
            std::vector<std::uint32_t> slots(std::bit_ceil(m.size() * 2), 0);
            const std::size_t mask = slots.size() - 1;
            for (std::size_t i = 0; i < m.size(); ++i) {
                for (std::size_t at = std::hash<std::string_view>{}(m[i].first) & mask;; at = (at + 1) & mask) {
                    if (slots[at] == 0) {
                        slots[at] = static_cast<std::uint32_t>(i + 1);
                        break;
                    }
                    if (m[slots[at] - 1].first == m[i].first) {
                        if (!repeated) keep.assign(m.size(), true);
                        repeated = true;
                        keep[slots[at] - 1] = false;
                        slots[at] = static_cast<std::uint32_t>(i + 1);
                        break;
                    }
                }
            }
        }
        std::vector<Member> out;
        out.reserve(m.size());
        for (std::size_t i = 0; i < m.size(); ++i)
            if (!repeated || keep[i]) out.emplace_back(std::move(m[i].first), std::move(m[i].second));
        Access::object(target).assign(std::move(out));
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(first), pending_.end());
    }

    Value root_;
    std::vector<Open> stack_;
    std::vector<Member> pending_;  // members of the open objects
    std::string key_;
};

}  // namespace

Result<Value> parse(std::string_view text) {
    Builder b;
    auto end = walk(text, 0, b);
    if (!end) return std::unexpected(end.error());
    if (auto st = expectEnd(text, *end); !st) return std::unexpected(st.error());
    return b.take();
}

namespace detail {

Result<std::pair<Value, std::size_t>> parseValueAt(std::string_view text, std::size_t pos, int depth) {
    Builder b;
    auto end = walk(text, pos, b, depth);
    if (!end) return std::unexpected(end.error());
    return std::pair<Value, std::size_t>(b.take(), *end);
}

}  // namespace detail

}  // namespace zarnik::base::json
