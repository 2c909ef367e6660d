#include "config/json_reader.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace json_reader {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Objects with fewer members than this are searched linearly for a repeated name; larger ones
// get a hash index on the side.
constexpr std::size_t INDEX_FROM = 16;

// Builds the value from nlohmann's SAX events, with the depth bound and linear-time objects.
// clang-tidy 14 misreads the implicit members of classes holding nlohmann values:
// NOLINTNEXTLINE(bugprone-exception-escape)
class Builder {
public:
    bool null() { return _put(Json(nullptr)) != nullptr; }
    bool boolean(bool value) { return _put(Json(value)) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return _put(Json(value)) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return _put(Json(value)) != nullptr; }
    bool number_float(Json::number_float_t value, const Json::string_t&) {
        return _put(Json(value)) != nullptr;
    }
    bool string(Json::string_t& value) { return _put(Json(std::move(value))) != nullptr; }
    bool binary(Json::binary_t& value) { return _put(Json::binary(std::move(value))) != nullptr; }

    bool start_object(std::size_t) { return _open(Json::object()); }
    bool start_array(std::size_t) { return _open(Json::array()); }
    bool end_object() { return _close(); }
    bool end_array() { return _close(); }

    bool key(Json::string_t& name) {
        Frame& frame = stack_.back();
        Json::object_t& members = frame.value->get_ref<Json::object_t&>();
        if (members.size() < INDEX_FROM) {
            for (auto& member : members) {
                if (member.first == name) {
                    slot_ = &member.second;
                    return true;
                }
            }
        } else {
            if (frame.index.empty()) {
                frame.index.reserve(members.size() * 2);
                for (std::size_t i = 0; i < members.size(); ++i)
                    frame.index.emplace(members.begin()[i].first, i);
            }
            const auto found = frame.index.find(name);
            if (found != frame.index.end()) {
                slot_ = &members.begin()[found->second].second;
                return true;
            }
            frame.index.emplace(name, members.size());
        }
        members.emplace_back(std::move(name), nullptr);
        slot_ = &members.back().second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
        error_ = Error::Syntax;
        message_ = error.what();
        return false;
    }

    Result take() {
        Result result;
        result.error = error_;
        result.message = std::move(message_);
        if (error_ == Error::None)
            result.value = std::move(root_);
        return result;
    }

private:
    struct Frame {
        Json* value;
        std::unordered_map<std::string, std::size_t>
            index;  // objects of INDEX_FROM members and more
    };

    // Places a value where the parser is: the root, the next element of an array, or the
    // member whose name came last. Returns where it lies.
    Json* _put(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& container = *stack_.back().value;
        if (container.is_array()) {
            Json::array_t& elements = container.get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    // A container's address stays valid while it is open: its parent gets no new element
    // before it closes.
    bool _open(Json container) {
        if (stack_.size() >= MAX_DEPTH) {
            error_ = Error::TooDeep;
            message_ = "values nested deeper than " + std::to_string(MAX_DEPTH) + " levels";
            return false;
        }
        Json* placed = _put(std::move(container));
        stack_.push_back(Frame{placed, {}});
        return true;
    }

    bool _close() {
        stack_.pop_back();
        return true;
    }

    Json root_;
    Json* slot_ = nullptr;
    std::vector<Frame> stack_;
    Error error_ = Error::None;
    std::string message_;
};

}  // namespace

Result parse(std::string_view text) {
    if (text.substr(0, UTF8_BOM.size()) == UTF8_BOM) {
        Result result;
        result.error = Error::ByteOrderMark;
        result.message = "the text starts with a UTF-8 byte-order mark";
        return result;
    }
    Builder builder;
    const bool complete = Json::sax_parse(text.begin(), text.end(), &builder,
                                          Json::input_format_t::json, /*strict=*/true);
    Result result = builder.take();
    if (!complete && result.ok()) {  // not expected: every refusal above records its reason
        result.error = Error::Syntax;
        result.message = "incomplete JSON text";
        result.value = nullptr;
    }
    return result;
}

}  // namespace json_reader
