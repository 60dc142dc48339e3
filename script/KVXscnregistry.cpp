// Registry writes: "write registry{<root>:<key path>:<value name>}, <value>".
// A write that succeeds logs nothing.
#include "log/Karvexlog.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "script/KVXscnparser.h"

// Runs a "write" line. It splits the argument at commas and reads field 0; a field that does not
// begin with the "registry" form makes the line do nothing, with no message. A reference to a root
// other than HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER is also passed over without a message. A
// malformed reference, an empty key path or a missing second field logs a WARNING. The value is
// Evaluate of field 1 only, so it may itself be a "registry", "string", "integer" or "exists"
// form, and any later fields are ignored. The write status picks a WARNING. Every path returns an
// empty marker, so the walk simply goes on.
ControlMarker scnparser::ActionWrite(const TActionLine& line) {
    std::vector<std::string> fields = SplitFields(line.argument, ",");
    const std::string target = platform::TrimmedField(fields, 0);
    if (!BeginsWithForm(target, "registry")) return {};

    bool localMachine = false;
    std::string key, name;
    const RegReference reference = ParseRegistryReference(target, localMachine, key, name);
    if (reference == RegReference::OtherRoot) return {};
    if (reference == RegReference::Malformed || key.empty()) {
        Warn("Registry write failed: registry reference expected as registry{root:key:value}, got '" + target + "'");
        return {};
    }
    if (fields.size() < 2) {
        Warn("Registry write failed: no value given for '" + target + "'");
        return {};
    }
    const std::string value = Evaluate(fields[1]);
    const platform::RegRoot root = localMachine ? platform::RegRoot::LocalMachine : platform::RegRoot::CurrentUser;
    switch (platform::RegWriteString(root, key, name, value)) {
        case platform::RegStatus::Ok:
            break;
        case platform::RegStatus::ServerRunning:
            Warn("Registry write failed: value '" + name + "' of key '" + key +
                 "' is not written while a Wine server runs for this Wine prefix, as the server would overwrite "
                 "it. Close the Wine programs of the prefix (wineserver -k) and run the script again");
            break;
        default:
            Warn("Registry write failed: value '" + name + "' of key '" + key +
                 "' cannot be written (the key cannot be created or opened for writing)");
            break;
    }
    return {};
}
