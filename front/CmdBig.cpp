// Command-line operations that this build does not have yet.
#include "front/Karvex.h"

int RunDepackBig(scnparser&, const TArgs& args) { NotBuiltYet(args.Arg(1)); }

int RunCreateBig(scnparser&, const TArgs& args) { NotBuiltYet(args.Arg(1)); }

