# cmake -DFOLDER=<dir> [-DFILES=<x.cc,...>] [-DALLOWED=<dir/x.h,...>] -P check_includes.cmake
# Fails when a file in FOLDER includes anything but a C++ standard library
# header, a header of that folder itself ("runtime/x.h") or one of ALLOWED.
# So the portable layer names no platform and builds wherever the seam has
# an implementation, and a main body sees only the layer's operations.
# With FILES only those files of FOLDER are checked, and only ALLOWED of the
# folder's headers pass: so the bottom of the layer includes nothing above it.
cmake_minimum_required(VERSION 3.20)

set(standard_headers
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
  cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
  csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
  exception execution filesystem format forward_list fstream functional future initializer_list
  iomanip ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource
  mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
  semaphore set shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
  string_view syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map
  unordered_set utility valarray variant vector version)
# The compiler's own SSE2 intrinsics, used only under #if defined(__SSE2__):
# a processor's header, not an operating system's.
set(processor_headers emmintrin.h)

if(NOT DEFINED FOLDER)
  message(FATAL_ERROR "FOLDER not given")
endif()
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
get_filename_component(folder_name ${FOLDER} NAME)
if(DEFINED FILES)
  string(REPLACE "," ";" FILES "${FILES}")
  set(sources "")
  foreach(name IN LISTS FILES)
    if(NOT EXISTS ${FOLDER}/${name})
      message(FATAL_ERROR "no ${name} in ${FOLDER}")
    endif()
    list(APPEND sources ${FOLDER}/${name})
  endforeach()
else()
  file(GLOB sources ${FOLDER}/*.h ${FOLDER}/*.cc)
endif()
if(NOT sources)
  message(FATAL_ERROR "no sources in ${FOLDER}")
endif()

set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      if(CMAKE_MATCH_1 IN_LIST standard_headers OR CMAKE_MATCH_1 IN_LIST processor_headers)
        continue()
      endif()
    elseif(NOT DEFINED FILES AND line MATCHES "#[ \t]*include[ \t]*\"(${folder_name}/([^\"]+))\"")
      if(EXISTS ${FOLDER}/${CMAKE_MATCH_2})
        continue()
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      if(CMAKE_MATCH_1 IN_LIST ALLOWED)
        continue()
      endif()
    endif()
    get_filename_component(file_name ${source} NAME)
    string(STRIP "${line}" line)
    list(APPEND faults "${folder_name}/${file_name}: ${line}")
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " listed)
  set(allowed_places "the standard library")
  if(NOT DEFINED FILES)
    string(APPEND allowed_places ", ${folder_name}/")
  endif()
  foreach(header IN LISTS ALLOWED)
    string(APPEND allowed_places ", ${header}")
  endforeach()
  message(FATAL_ERROR "Headers outside ${allowed_places}:\n  ${listed}")
endif()
