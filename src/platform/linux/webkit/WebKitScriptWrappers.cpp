#include "platform/linux/webkit/WebKitScriptWrappers.h"

#include <fmt/format.h>

#include <algorithm>

namespace murmo {

namespace {

// Turns the script's result into the one string the UI process reads: "p"
// for a promise, "n" for no value, or "j" followed by the value's JSON text.
// A function has no JSON form, so it is no value like undefined.
constexpr std::string_view kSettle = R"((r) => {
  if (r instanceof Promise) return 'p';
  if (r === undefined || typeof r === 'function') return 'n';
  let text;
  try { text = JSON.stringify(r); } catch (e) { return 'n'; }
  return text === undefined ? 'n' : 'j' + text;
})";

bool isPlainIdentifier(std::string_view name) {
    const auto isStart = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    };
    const auto isPart = [&](char c) { return isStart(c) || (c >= '0' && c <= '9'); };
    return !name.empty() && isStart(name.front()) && std::ranges::all_of(name, isPart);
}

}  // namespace

Error webScriptError(WebScriptErrorCode code, std::string message) {
    return Error(std::string(kWebScriptErrorDomain), static_cast<long>(code), std::move(message));
}

std::string wrapEvaluation(std::string_view script) {
    // The script travels as a string literal, evaluated at global scope as
    // WebKit would run it; a syntax error or a throw still fails the call.
    const auto literal = json::dump(json::Json(std::string(script)));
    return fmt::format("({})((0, eval)({}))", kSettle, literal ? *literal : std::string("''"));
}

Result<WrappedAsyncCall> wrapAsyncCall(std::string_view functionBody, const json::Json& arguments) {
    if (!arguments.is_null() && !arguments.is_object()) {
        return std::unexpected(webScriptError(WebScriptErrorCode::scriptFailed, "The arguments are not an object"));
    }
    std::string prologue;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    if (arguments.is_object()) {
        for (const auto& [name, value] : arguments.items()) {
            auto text = json::dump(value);
            if (!isPlainIdentifier(name) || !text) {
                g_variant_builder_clear(&builder);
                return std::unexpected(
                    webScriptError(WebScriptErrorCode::scriptFailed, "An argument has no usable name or no JSON form"));
            }
            g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(text->c_str()));
            prologue += fmt::format("{0} = JSON.parse({0});\n", name);
        }
    }
    // The body runs in an inner async function so that its own return ends
    // it; the newline after it closes a trailing line comment.
    auto body = fmt::format("{}const result = await (async () => {{\n{}\n}})();\nreturn ({})(result);", prologue,
                            functionBody, kSettle);
    return WrappedAsyncCall{std::move(body), glib::adoptVariant(g_variant_builder_end(&builder))};
}

WebScriptResult readWrappedResult(std::optional<std::string_view> resultJSON) {
    const auto unexpectedAnswer = [] {
        return std::unexpected(webScriptError(WebScriptErrorCode::scriptFailed, "The script gave no readable result"));
    };
    if (!resultJSON) return unexpectedAnswer();
    auto outer = json::parse(*resultJSON, json::kMaximumNesting);
    if (!outer || !outer->is_string()) return unexpectedAnswer();
    const auto& answer = outer->get_ref<const std::string&>();
    if (answer == "p") {
        return std::unexpected(
            webScriptError(WebScriptErrorCode::unsupportedResultType, "The result is a promise, which is not awaited"));
    }
    if (answer == "n") return std::optional<json::Json>{};
    if (!answer.starts_with('j')) return unexpectedAnswer();
    // Text the strict reader refuses (a lone surrogate) has no JSON form.
    auto value = json::parse(std::string_view(answer).substr(1), json::kMaximumNesting);
    if (!value) return std::optional<json::Json>{};
    return std::optional<json::Json>{std::move(*value)};
}

}  // namespace murmo
