// The engine's tag table and the parse: the structure pass over the scanned tokens and the
// compile pass over the resulting tree, both with explicit stacks.
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <span>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "base/text_format.h"
#include "lang/liquid/internal.h"

namespace zarnik::lang::liquid {
namespace {

using detail::Block;
using detail::Clause;
using detail::Node;
using detail::ScanToken;
using detail::TagDef;
using detail::TagShape;
using detail::Tree;

// The store of an engine nobody reconfigured: templates are files.
class FileStore final : public TemplateStore {
public:
    std::expected<std::string, TemplateError> readTemplate(std::string_view name) const override {
        std::ifstream in{std::string(name), std::ios::binary};
        if (!in) {
            TemplateError e;
            e.message = fmt::format("open {}: {}", name, std::generic_category().message(errno));
            return std::unexpected(e);
        }
        std::ostringstream body;
        body << in.rdbuf();
        return body.str();
    }
};

using TagTable = std::map<std::string, std::shared_ptr<const TagDef>, std::less<>>;

// One pass over the scanned tokens does both checks of a parse: the structure (object
// expressions, block nesting, unclosed blocks), which fails at its first problem, and the
// check of each tag's arguments, whose first failure is held back until the structure is
// known to hold, since a structure error anywhere wins. Tags are checked in the order the
// tree's depth-first walk would take them: a simple tag where it stands, a block when it
// ends, after everything inside it. Without a tree to fill (a check) nothing of the
// template is kept but the blocks still open.
class Builder {
public:
    Builder(const TagTable& tags, std::string_view source, std::string_view path, Tree* tree,
            detail::Program& scratch, int firstLine)
        : tags_(tags), source_(source), path_(path), tree_(tree), scratch_(scratch), line_(firstLine) {}

    std::optional<TemplateError> run();

private:
    struct Open {
        Node node;                   // the opening tag
        std::uint32_t index = 0;     // its node in the tree, when one is built
        std::size_t clauses = 0;     // where its clauses start in clauses_
    };

    const TagDef* find(std::string_view name) const {
        auto it = tags_.find(name);
        return it == tags_.end() ? nullptr : it->second.get();
    }
    std::string_view text(std::size_t b, std::size_t e) const { return source_.substr(b, e - b); }
    std::string_view nameOf(const Node& n) const { return text(n.nameBegin, n.nameEnd); }
    std::string_view argsOf(const Node& n) const { return text(n.argBegin, n.argEnd); }
    std::string_view openName() const { return nameOf(open_.back().node); }
    TemplateError locate(const Node& at, std::string_view message) const {
        return detail::locate(source_, path_, at, message);
    }

    // Where tokens go now: the top level, or the body of the innermost open block or of its
    // last clause. Only while a tree is built.
    std::vector<std::uint32_t>& current() {
        if (open_.empty()) return tree_->root;
        Block& b = tree_->blocks[tree_->nodes[open_.back().index].block];
        return b.clauses.empty() ? b.body : b.clauses.back().body;
    }

    int lineAt(std::size_t pos) {
        line_ += std::count(source_.begin() + static_cast<std::ptrdiff_t>(counted_),
                            source_.begin() + static_cast<std::ptrdiff_t>(pos), '\n');
        counted_ = pos;
        return static_cast<int>(std::min<std::int64_t>(line_, std::numeric_limits<int>::max()));
    }

    Node make(const ScanToken& t, Node::Kind kind) {
        Node n;
        n.kind = kind;
        n.begin = kind == Node::Kind::Text ? t.argBegin : t.begin;
        n.end = kind == Node::Kind::Text ? t.argEnd : t.end;
        n.argBegin = t.argBegin;
        n.argEnd = t.argEnd;
        n.nameBegin = t.nameBegin;
        n.nameEnd = t.nameEnd;
        n.line = lineAt(t.begin);
        return n;
    }
    // Adds the node to the current list of the tree, if one is built; returns its index.
    std::uint32_t keep(const Node& n) {
        if (!tree_) return 0;
        tree_->nodes.push_back(n);
        auto index = static_cast<std::uint32_t>(tree_->nodes.size() - 1);
        current().push_back(index);
        return index;
    }
    void text(const ScanToken& t) {
        if (tree_) keep(make(t, Node::Kind::Text));
    }
    // A token of raw text that looks like markup: kept as the text it is.
    void literal(const ScanToken& t) {
        if (!tree_) return;
        ScanToken lit = t;
        lit.argBegin = t.begin;
        lit.argEnd = t.end;
        keep(make(lit, Node::Kind::Text));
    }

    void checkTag(const Node& n);
    void checkBlock(const Open& o);
    std::optional<TemplateError> tag(const ScanToken& t);
    TemplateError misplaced(const Node& node, std::string_view name, const std::vector<std::string_view>& parents);

    const TagTable& tags_;
    std::string_view source_;
    std::string_view path_;
    Tree* tree_;
    std::vector<Open> open_;                     // the blocks still open, innermost last
    std::vector<detail::ClauseArgs> clauses_;    // the clauses of the open blocks, in order
    std::optional<TemplateError> failedCheck_;  // the first tag whose arguments failed
    detail::Program& scratch_;
    std::vector<std::string_view> parents_;
    std::int64_t line_;
    std::size_t counted_ = 0;
    enum class Mode { Normal, Comment, Raw } mode_ = Mode::Normal;
};

void Builder::checkTag(const Node& n) {
    if (failedCheck_) return;
    const TagDef* def = find(nameOf(n));
    if (!def) {
        failedCheck_ = locate(n, "undefined tag " + base::quote(nameOf(n)));
        return;
    }
    if (def->check)
        if (auto err = def->check(scratch_, argsOf(n), {})) failedCheck_ = locate(n, *err);
}

void Builder::checkBlock(const Open& o) {
    if (failedCheck_) return;
    const TagDef* def = find(nameOf(o.node));
    if (!def || !def->check) return;
    std::span<const detail::ClauseArgs> clauses(clauses_.data() + o.clauses, clauses_.size() - o.clauses);
    if (auto err = def->check(scratch_, argsOf(o.node), clauses)) failedCheck_ = locate(o.node, *err);
}

TemplateError Builder::misplaced(const Node& node, std::string_view name,
                                 const std::vector<std::string_view>& parents) {
    std::string message = fmt::format("{} not inside {}", name, fmt::join(parents, " or "));
    if (!open_.empty()) message += fmt::format("; immediate parent is {}", openName());
    return locate(node, message);
}

std::optional<TemplateError> Builder::tag(const ScanToken& t) {
    const std::string_view name = text(t.nameBegin, t.nameEnd);
    if (mode_ == Mode::Comment) {
        if (name == "endcomment") mode_ = Mode::Normal;
        return std::nullopt;
    }
    if (mode_ == Mode::Raw) {
        if (name == "endraw")
            mode_ = Mode::Normal;
        else
            literal(t);
        return std::nullopt;
    }
    if (const TagDef* def = find(name)) {
        switch (def->shape) {
            case TagShape::Comment: mode_ = Mode::Comment; return std::nullopt;
            case TagShape::Raw: mode_ = Mode::Raw; return std::nullopt;
            case TagShape::Simple: {
                Node n = make(t, Node::Kind::Tag);
                keep(n);
                checkTag(n);
                return std::nullopt;
            }
            case TagShape::Block: {
                Open o;
                o.node = make(t, Node::Kind::Block);
                o.clauses = clauses_.size();
                if (tree_) {
                    o.node.block = static_cast<std::uint32_t>(tree_->blocks.size());
                    tree_->blocks.emplace_back();
                    o.index = keep(o.node);
                }
                open_.push_back(o);
                return std::nullopt;
            }
        }
    }
    // A clause of the blocks that allow it.
    std::vector<std::string_view>& parents = parents_;
    parents.clear();
    for (const auto& [blockName, def] : tags_)
        if (def->shape == TagShape::Block &&
            std::find(def->clauses.begin(), def->clauses.end(), name) != def->clauses.end())
            parents.push_back(blockName);
    if (!parents.empty()) {
        Node n = make(t, Node::Kind::Tag);
        if (open_.empty() || std::find(parents.begin(), parents.end(), openName()) == parents.end())
            return misplaced(n, name, parents);
        clauses_.push_back({nameOf(n), argsOf(n)});
        if (tree_) {
            tree_->nodes.push_back(n);
            tree_->blocks[tree_->nodes[open_.back().index].block].clauses.push_back(
                Clause{static_cast<std::uint32_t>(tree_->nodes.size() - 1), {}});
        }
        return std::nullopt;
    }
    // The end of a block (or of a comment or raw text, which are never open here).
    if (name.starts_with("end")) {
        if (const TagDef* def = find(name.substr(3)); def && def->shape != TagShape::Simple) {
            Node n = make(t, Node::Kind::Tag);
            if (open_.empty() || openName() != name.substr(3)) return misplaced(n, name, {});
            if (tree_) tree_->nodes.push_back(n);
            checkBlock(open_.back());
            clauses_.resize(open_.back().clauses);
            open_.pop_back();
            return std::nullopt;
        }
    }
    Node n = make(t, Node::Kind::Tag);
    keep(n);
    checkTag(n);
    return std::nullopt;
}

std::optional<TemplateError> Builder::run() {
    detail::Scanner scanner(source_);
    ScanToken t;
    while (scanner.next(t)) {
        switch (t.kind) {
            case ScanToken::Kind::Text:
                if (mode_ == Mode::Normal || mode_ == Mode::Raw)
                    if (t.argEnd > t.argBegin) text(t);
                break;
            case ScanToken::Kind::Object:
                if (mode_ == Mode::Comment) break;
                if (mode_ == Mode::Raw) {
                    literal(t);
                    break;
                }
                {
                    Node n = make(t, Node::Kind::Object);
                    if (auto err = detail::parseStatement(argsOf(n), scratch_)) return locate(n, *err);
                    keep(n);
                }
                break;
            case ScanToken::Kind::Tag:
                if (auto err = tag(t)) return err;
                break;
        }
    }
    if (!open_.empty()) {
        const Node& n = open_.back().node;
        return locate(n, fmt::format("unterminated {} block", base::quote(nameOf(n))));
    }
    return failedCheck_;
}

}  // namespace

namespace detail {

TemplateError locate(const Tree& tree, const Node& at, std::string_view message) {
    return locate(tree.source, tree.path, at, message);
}

TemplateError locate(std::string_view source, std::string_view path, const Node& at, std::string_view message) {
    TemplateError e;
    e.line = at.line;
    e.located = true;
    e.message = "Liquid error";
    if (at.line > 0) e.message += fmt::format(" (line {})", at.line);
    e.message += ": ";
    e.message += message;
    e.message += " in ";
    e.message += path.empty() ? source.substr(at.begin, at.end - at.begin) : path;
    return e;
}

}  // namespace detail

std::string_view Template::source() const { return tree_->source; }
std::string_view Template::path() const { return tree_->path; }

Engine::Engine() : store_(std::make_shared<FileStore>()) {
    for (const auto& [name, def] : detail::standardTags()) tags_.emplace(std::string(name), def);
}

void Engine::registerTag(std::string_view name, TagRenderer render) {
    auto def = std::make_shared<TagDef>();
    def->shape = TagShape::Simple;
    def->render = std::move(render);
    tags_.insert_or_assign(std::string(name), std::move(def));
}

void Engine::setTemplateStore(std::shared_ptr<const TemplateStore> store) {
    if (store) store_ = std::move(store);
}

bool Engine::hasFilter(std::string_view name) const { return detail::isStandardFilter(name); }

std::expected<Template, TemplateError> Engine::parse(std::string_view text) const {
    return parse(text, "", 0);
}

namespace {

// Positions inside a template and its expressions are 32-bit.
std::optional<TemplateError> tooLarge(std::string_view text) {
    if (text.size() <= std::numeric_limits<std::uint32_t>::max() - 64) return std::nullopt;
    TemplateError e;
    e.message = "Liquid error: template larger than 4 GiB";
    e.located = true;
    return e;
}

}  // namespace

std::expected<Template, TemplateError> Engine::parse(std::string_view text, std::string_view path,
                                                     int firstLine) const {
    if (auto err = tooLarge(text)) return std::unexpected(*err);
    auto tree = std::make_shared<Tree>();
    tree->source = std::string(text);
    tree->path = std::string(path);
    detail::Program scratch;
    Builder builder(tags_, tree->source, tree->path, tree.get(), scratch, firstLine);
    if (auto err = builder.run()) return std::unexpected(*err);
    Template t;
    t.tree_ = std::move(tree);
    return t;
}

std::optional<TemplateError> Engine::check(std::string_view text) const {
    if (auto err = tooLarge(text)) return err;
    detail::Program scratch;
    Builder builder(tags_, text, "", nullptr, scratch, 0);
    return builder.run();
}

}  // namespace zarnik::lang::liquid
