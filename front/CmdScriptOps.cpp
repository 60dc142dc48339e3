// Command-line operations that this build does not have yet.
#include "front/Karvex.h"
#include "script/KVXscnparser.h"

int RunAddReplace(scnparser&, const TArgs& args) { NotBuiltYet(args.Arg(1)); }

int RunExportDelete(scnparser&, const TArgs& args) { NotBuiltYet(args.Arg(1)); }

int RunCreateFs(scnparser&, const TArgs& args) { NotBuiltYet(args.Arg(1)); }

