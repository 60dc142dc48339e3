// Command-line operations that this build does not have yet.
#include "front/Karvex.h"

int RunFix(scnparser&, const TArgs& args) { NotBuiltYet(args.Arg(1)); }

int RunDepackFs(scnparser&, const TArgs& args) { NotBuiltYet(args.Arg(1)); }

