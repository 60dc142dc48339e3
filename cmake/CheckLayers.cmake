# Checks the #include lines of one folder's files against the folders it may
# use, so that an include against the layering fails the build.
#   -DROOT=<source tree> -DFOLDER=big -DMAY_INCLUDE="compress/|log/|platform/"
#   -DFILES="big/a.cpp|big/a.h|..." (every file under the folder, relative to ROOT)
#   -DSTAMP=<file written when the check passes>
#
# The rules, each of which fails the check:
#   - A header of the tree is included in double quotes by its path from the
#     top of the tree ("big/fifaBIGclass.h"). One in angle brackets
#     (<big/fifaBIGclass.h>) fails, as does a quoted name that is no file of
#     the tree (the system's headers go in angle brackets), a path with a ".."
#     part, a backslash or an absolute path, and an #include of a macro.
#   - An entry of MAY_INCLUDE that ends in "/" allows the top-level headers of
#     that folder (its subfolders are its own), any other entry names one
#     header. Every file under FOLDER may include anything under FOLDER.
#   - A header allowed by name brings only itself: what it includes, and so
#     on down, must be allowed to FOLDER as well. (A header of a folder
#     allowed whole is checked by that folder's own check.)
#   - Outside platform/, an angle-bracket include names a header of the C++
#     standard library from the list below (the ones that do not reach the
#     operating system), and no file names a macro that tells one operating
#     system from another (_WIN32, __linux__, ...). In platform/, only the two
#     bodies (platform/posix/, platform/win32/, and the same folders of
#     platform/faults/) may name such a macro.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" allowed "${MAY_INCLUDE}")
string(REPLACE "|" ";" files "${FILES}")
set(standard_headers
    algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv cinttypes climits cmath
    compare complex concepts cstdarg cstddef cstdint cstdio cstdlib cstring cwchar deque exception
    format forward_list functional initializer_list iomanip ios iosfwd istream iterator limits list map
    memory memory_resource new numbers numeric optional ostream queue random ranges ratio regex
    set source_location span sstream stack stdexcept string string_view system_error tuple type_traits
    typeindex typeinfo unordered_map unordered_set utility valarray variant vector version)
set(os_macros "_WIN32|_WIN64|WIN32|_WINDOWS|__MINGW32__|__MINGW64__|_MSC_VER|__CYGWIN__|__linux__|__linux|__unix__|__unix|__APPLE__|__MACH__|__FreeBSD__|_POSIX_VERSION")

set(errors "")
# True when the file of the tree `path` (relative to ROOT) may be included by FOLDER.
function(may_use path out)
  set(ok FALSE)
  string(LENGTH "${FOLDER}/" n)
  string(SUBSTRING "${path}" 0 ${n} head)
  if(head STREQUAL "${FOLDER}/")
    set(ok TRUE)
  endif()
  foreach(entry IN LISTS allowed)
    if(entry MATCHES "/$")
      string(LENGTH "${entry}" n)
      string(SUBSTRING "${path}" 0 ${n} head)
      string(SUBSTRING "${path}" ${n} -1 rest)
      if(head STREQUAL entry AND NOT rest MATCHES "/")
        set(ok TRUE)
      endif()
    elseif(path STREQUAL entry)
      set(ok TRUE)
    endif()
  endforeach()
  set(${out} ${ok} PARENT_SCOPE)
endfunction()

# The files to read: the folder's own, then each header allowed by name that
# one of them reaches.
set(queue ${files})
set(seen ${files})
while(queue)
  list(POP_FRONT queue file)
  if(NOT file)
    continue()
  endif()
  set(where "${file}")
  string(LENGTH "${FOLDER}/" n)
  string(SUBSTRING "${file}" 0 ${n} head)
  if(NOT head STREQUAL "${FOLDER}/")
    set(where "${file} (allowed to ${FOLDER}/ by name, so checked as ${FOLDER}/'s own)")
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS "${ROOT}/${file}" lines)
  set(in_platform FALSE)
  if(FOLDER STREQUAL "platform" AND head STREQUAL "platform/")
    set(in_platform TRUE)
  endif()
  set(in_body FALSE)
  if(file MATCHES "^platform/(faults/)?(posix|win32)/")
    set(in_body TRUE)
  endif()
  foreach(line IN LISTS lines)
    if(NOT in_body AND line MATCHES "(^|[^A-Za-z0-9_])(${os_macros})([^A-Za-z0-9_]|$)")
      string(APPEND errors "  ${where}: names ${CMAKE_MATCH_2}: only the bodies platform/posix/ and platform/win32/ tell one operating system from another\n")
    endif()
    if(NOT line MATCHES "^[ \t]*#[ \t]*(include|include_next|import)")
      continue()
    endif()
    if(line MATCHES "^[ \t]*#[ \t]*[a-z_]+[ \t]*\"([^\"]*)\"")
      set(header "${CMAKE_MATCH_1}")
      set(quoted TRUE)
    elseif(line MATCHES "^[ \t]*#[ \t]*[a-z_]+[ \t]*<([^>]*)>")
      set(header "${CMAKE_MATCH_1}")
      set(quoted FALSE)
    else()
      string(APPEND errors "  ${where}: ${line}: an include the check cannot read (\"path\" or <header> only)\n")
      continue()
    endif()
    if(header MATCHES "(^|/)\\.\\.(/|$)" OR header MATCHES "\\\\" OR header MATCHES "^/" OR header MATCHES "^[A-Za-z]:")
      string(APPEND errors "  ${where}: #include \"${header}\": a path with \"..\", a backslash or from the root; name a header by its path from the top of the tree\n")
      continue()
    endif()
    if(NOT quoted)
      if(EXISTS "${ROOT}/${header}" OR EXISTS "${ROOT}/${dir}/${header}")
        string(APPEND errors "  ${where}: #include <${header}>: a header of the tree in angle brackets; include it in double quotes, from the top of the tree\n")
      elseif(NOT in_platform AND NOT header IN_LIST standard_headers)
        string(APPEND errors "  ${where}: #include <${header}>: not a header of the C++ standard library that may be used here; only platform/ talks to the operating system\n")
      endif()
      continue()
    endif()
    # A quoted name is looked for beside the file first, as the compiler does.
    if(dir AND EXISTS "${ROOT}/${dir}/${header}" AND NOT IS_DIRECTORY "${ROOT}/${dir}/${header}")
      set(target "${dir}/${header}")
    elseif(EXISTS "${ROOT}/${header}" AND NOT IS_DIRECTORY "${ROOT}/${header}")
      set(target "${header}")
    else()
      string(APPEND errors "  ${where}: #include \"${header}\": no file of the tree (system headers go in angle brackets)\n")
      continue()
    endif()
    may_use("${target}" ok)
    if(NOT ok)
      set(which "")
      if(NOT target STREQUAL header)
        set(which " (${target})")
      endif()
      string(APPEND errors "  ${where}: #include \"${header}\"${which}: goes against the layering\n")
      continue()
    endif()
    # A header allowed by name: what it includes is checked as FOLDER's own.
    if(target IN_LIST allowed AND NOT target IN_LIST seen)
      list(APPEND seen "${target}")
      list(APPEND queue "${target}")
    endif()
  endforeach()
endwhile()
if(errors)
  string(REPLACE "|" ", " may_text "${MAY_INCLUDE}")
  message(FATAL_ERROR "Includes against the layering in ${FOLDER}/ (it may include its own files and, of the others, the top-level headers of a folder or the one header named in: ${may_text}):\n${errors}")
endif()
file(WRITE "${STAMP}" "ok\n")
