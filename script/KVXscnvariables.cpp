// Variables and expressions: the "set" action and Evaluate.
#include <optional>

#include "front/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "script/KVXscnparser.h"

namespace {

// A text begins with a form word when its first characters, lowercased, are
// the word and the word itself occurs somewhere in the text.
bool BeginsWithForm(const std::string& text, std::string_view word) {
    return text.size() >= word.size() && platform::LowerAZ(std::string_view(text).substr(0, word.size())) == word &&
           text.find(word) != std::string::npos;
}

// The part between the braces when the text splits into exactly two fields
// at '{' and '}'; otherwise empty.
std::string BracedPart(const std::string& text) {
    std::vector<std::string> fields = scnparser::SplitFields(text, "{}");
    return fields.size() == 2 ? fields[1] : std::string();
}

}  // namespace

std::string scnparser::ReadRegistryReference(const std::string& text) const {
    const std::string expected = "Registry reference expected as registry{root:key:value}, got '" + text + "'";
    std::vector<std::string> braces = SplitFields(text, "{}");
    if (braces.size() < 2) {
        Warn(expected);
        return "";
    }
    std::vector<std::string> parts = SplitFields(braces[1], ":");
    if (parts.size() < 3) {
        Warn(expected);
        return "";
    }
    const std::string root = platform::UpperAZ(platform::Trim(parts[0]));
    const std::string key = platform::Trim(parts[1]);
    const std::string name = platform::Trim(parts[2]);
    platform::RegRoot regRoot;
    if (root == "HKEY_LOCAL_MACHINE") {
        regRoot = platform::RegRoot::LocalMachine;
    } else if (root == "HKEY_CURRENT_USER") {
        regRoot = platform::RegRoot::CurrentUser;
    } else {
        return text;  // another root is not read: the text stands as the value
    }
    std::string value;
    platform::RegStatus status = platform::RegReadString(regRoot, key, name, value);
    if (status == platform::RegStatus::NotText) {
        Warn("Registry value '" + name + "' of key '" + key + "' is not text");
        return "";
    }
    return status == platform::RegStatus::Ok ? value : std::string();
}

std::string scnparser::Evaluate(const std::string& expression) const {
    if (expression.empty()) return "";
    const std::string text = platform::Trim(expression);
    if (BeginsWithForm(text, "registry")) {
        std::string value = ReadRegistryReference(text);
        if (!value.empty())
            Note("Registry value is '" + value + "'");
        else
            Warn("Registry value is empty");
        return value;
    }
    if (BeginsWithForm(text, "string")) return BracedPart(text);
    if (BeginsWithForm(text, "integer")) {
        const std::string part = BracedPart(text);
        std::optional<int32_t> number = platform::ParseInt32(part);
        if (!number) {
            Warn("Integer expected, got \"" + part + "\"");
            return "";
        }
        return std::to_string(*number);
    }
    if (BeginsWithForm(text, "exists")) {
        const std::string path = BracedPart(text);
        const bool found = !path.empty() && (platform::FileExists(path) || platform::DirectoryExists(path));
        return found ? "true" : "false";
    }
    return text;
}

ControlMarker scnparser::ActionSet(const TActionLine& line) {
    std::vector<std::string> fields = SplitFields(line.argument, ",");
    const std::string name = fields.empty() ? std::string() : platform::Trim(fields[0]);
    if (name.empty()) {
        Warn("Set failed: no variable name given");
        return {};
    }
    std::string value;
    if (fields.size() < 2)
        Warn("No value given for " + name + ". It is set empty");
    else
        value = Evaluate(ExpandVariables(fields[1]));

    // All variable values together stay within a bound.
    size_t held = 0;
    for (const TVariable& v : variables)
        if (v.name != name) held += v.value.size();
    if (held + value.size() > kMaxTextBytes) {
        Warn("Variable " + name + " is set empty: the variables would hold more than " +
             std::to_string(kMaxTextBytes) + " bytes");
        value.clear();
    }

    bool found = false;
    for (TVariable& v : variables) {
        if (v.name == name) {
            v.value = value;
            found = true;
        }
    }
    if (!found) variables.push_back({name, value});
    return {};
}
