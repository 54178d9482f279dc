#pragma once
// The data of a multipart upload's reply decoded the way a typed call decodes a reply's
// data, for the uploads that post their own form (media batches, backup archives).
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/errors.h"
#include "base/json_records.h"
#include "base/json_value.h"

namespace zarnik::cli::tenant {

// parse(data object) over the raw "data" text of an upload reply; data that is no object,
// or a record that does not decode, fails with "<label>: <cause>".
template <class Parse>
auto decodeUploadData(std::string_view data, Parse&& parse, std::string_view label)
    -> std::invoke_result_t<Parse&, const base::json::Value&> {
    auto obj = base::json::parseData(data);
    if (!obj) return std::unexpected(wrap(label, obj.error()));
    auto record = parse(std::as_const(*obj));
    if (!record) return std::unexpected(wrap(label, record.error()));
    return record;
}

}  // namespace zarnik::cli::tenant
