// Command-line operations that this build does not have yet.
#include "front/Karvex.h"

int RunList(scnparser&, const TArgs& args) { NotBuiltYet(args.Arg(1)); }

