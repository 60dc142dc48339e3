// Variables and expressions: the "set" action and Evaluate.
#include <optional>

#include "log/Karvexlog.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "script/KVXscnparser.h"

namespace {

// The part between the braces when the text splits into exactly two fields
// at '{' and '}'; otherwise empty.
std::string BracedPart(const std::string& text) {
    std::vector<std::string> fields = scnparser::SplitFields(text, "{}");
    return fields.size() == 2 ? fields[1] : std::string();
}

}  // namespace

// The word must be given in lowercase. The first bytes of the text are lowered before comparing,
// but the word must also occur as written somewhere in the text.
bool scnparser::BeginsWithForm(const std::string& text, std::string_view word) {
    return text.size() >= word.size() && platform::LowerAZ(std::string_view(text).substr(0, word.size())) == word &&
           text.find(word) != std::string::npos;
}

// key and name are filled before the root is checked. localMachine is set only on Ok. For example,
// "registry{HKEY_CURRENT_USER:Software:Path}" gives key "Software" and name "Path". Parts after
// the third are ignored.
scnparser::RegReference scnparser::ParseRegistryReference(const std::string& text, bool& localMachine,
                                                          std::string& key, std::string& name) {
    std::vector<std::string> braces = SplitFields(text, "{}");
    if (braces.size() < 2) return RegReference::Malformed;
    std::vector<std::string> parts = SplitFields(braces[1], ":");
    if (parts.size() < 3) return RegReference::Malformed;
    const std::string root = platform::UpperAZ(platform::Trim(parts[0]));
    key = platform::Trim(parts[1]);
    name = platform::Trim(parts[2]);
    if (root == "HKEY_LOCAL_MACHINE") {
        localMachine = true;
    } else if (root == "HKEY_CURRENT_USER") {
        localMachine = false;
    } else {
        return RegReference::OtherRoot;
    }
    return RegReference::Ok;
}

std::string scnparser::ReadRegistryReference(const std::string& text) const {
    bool localMachine = false;
    std::string key, name;
    switch (ParseRegistryReference(text, localMachine, key, name)) {
        case RegReference::Malformed:
            Warn("Registry reference expected as registry{root:key:value}, got '" + text + "'");
            return "";
        case RegReference::OtherRoot:
            // The whole text is returned unchanged, not only its braced part.
            return text;  // another root is not read: the text stands as the value
        case RegReference::Ok:
            break;
    }
    const platform::RegRoot regRoot = localMachine ? platform::RegRoot::LocalMachine : platform::RegRoot::CurrentUser;
    std::string value;
    // Any status other than Ok or NotText gives an empty value without a warning here. Evaluate
    // then warns that the value is empty.
    platform::RegStatus status = registry_.ReadString(regRoot, key, name, value);
    if (status == platform::RegStatus::NotText) {
        Warn("Registry value '" + name + "' of key '" + key + "' is not text");
        return "";
    }
    return status == platform::RegStatus::Ok ? value : std::string();
}

std::string scnparser::Evaluate(const std::string& expression) const {
    // A text of only spaces trims to empty and matches no form, so it also gives "".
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
        // The result is the decimal form of the parsed number, not the braced text as written.
        return std::to_string(*number);
    }
    if (BeginsWithForm(text, "exists")) {
        const std::string path = BracedPart(text);
        // A path that exists as either a file or a directory gives the text "true".
        const bool found = !path.empty() && (platform::FileExists(path) || platform::DirectoryExists(path));
        return found ? "true" : "false";
    }
    // Text that matches no form is its own value, trimmed.
    return text;
}

ControlMarker scnparser::ActionSet(const TActionLine& line) {
    std::vector<std::string> fields = SplitFields(line.argument, ",");
    const std::string name = platform::TrimmedField(fields, 0);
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
    const size_t limit = walkOptions_.maxTextBytes;
    // When Set fails, the variable is still set, to an empty value.
    if (!variables.Set(name, std::move(value), limit))
        Warn("Variable " + name + " is set empty: the variables would hold more than " + std::to_string(limit) +
             " bytes");
    return {};
}
