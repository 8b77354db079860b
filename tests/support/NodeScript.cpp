#include "NodeScript.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "PipedChild.h"
#include "TemporaryDirectory.h"

namespace murmo::testing {

std::filesystem::path stubDocumentModule() {
    return std::filesystem::path(MURMO_SOURCE_DIR) / "tests/support/js/stub-document.js";
}

std::string javaScriptString(std::string_view text) { return nlohmann::json(std::string(text)).dump(); }

Result<std::string> runNodeScript(std::string_view source) {
    TemporaryDirectory folder;
    const auto path = folder.writeFile("script.js", source);
    auto run = runToEnd(
        "node", "NodeScript",
        {.arguments = {path.string()}, .input = PipedChild::Stream::inherited, .errors = PipedChild::Stream::toOutput});
    if (!run) return fail("NodeScript", 1, "node could not be started: " + run.error().message);
    if (run->exitCode != 0) {
        return fail("NodeScript", 2, "node failed (is the nodejs package installed?): " + run->output);
    }
    return std::move(run->output);
}

Result<nlohmann::json> runStubPageProgram(std::string_view program) {
    const auto source = "const { createPage } = require(" + javaScriptString(stubDocumentModule().string()) + ");\n" +
                        std::string(program);
    auto output = runNodeScript(source);
    if (!output) return fail(output.error());
    auto parsed = nlohmann::json::parse(*output, nullptr, false);
    if (parsed.is_discarded()) return fail("NodeScript", 3, "the program printed no JSON: " + *output);
    return parsed;
}

}  // namespace murmo::testing
