# frontkeeper_write_test_table(<dir>): what the tests read of builds.cmake, written into <dir>.
#   frontkeeper_builds.h   the enum Build with one enumerator per row, and kBuildRows: each build's
#                          name, library, prefix, rule, features, exports, panel title and the paths
#                          of its twin and of its shipped library (build_row.h declares the row)
#   frontkeeper_headers.h  every build's public header, for the check that they compile as C
function(frontkeeper_write_test_table dir)
  set(enumerators "")
  set(export_arrays "")
  set(rows "")
  set(headers "")
  foreach(build ${frontkeeper_builds})
    set(library ${frontkeeper_${build}_library})
    frontkeeper_camel_case(enumerator UPPER ${build})
    frontkeeper_camel_case(rule UPPER ${frontkeeper_${build}_rule})
    list(APPEND enumerators ${enumerator})
    list(APPEND headers ${frontkeeper_${build}_header})
    list(JOIN frontkeeper_${build}_functions "\", \"" functions)
    string(APPEND export_arrays "inline constexpr const char* k${enumerator}Exports[] = {\"${functions}\"};\n")
    # Designated, so that a feature the table and build_row.h order differently fails to compile.
    set(features "")
    foreach(feature ${frontkeeper_features})
      frontkeeper_camel_case(field LOWER ${feature})
      if(feature IN_LIST frontkeeper_${build}_features)
        list(APPEND features ".${field} = true")
      else()
        list(APPEND features ".${field} = false")
      endif()
    endforeach()
    list(JOIN features ", " features)
    string(APPEND rows "    {Build::${enumerator}, \"${build}\", \"${library}\", \"${frontkeeper_${build}_prefix}\", "
      "Rule::${rule},\n     {${features}},\n     k${enumerator}Exports, \"${frontkeeper_${build}_title}\",\n"
      "     \"$<TARGET_FILE:${library}_sim>\",\n     \"$<TARGET_FILE:${library}>\"},\n")
  endforeach()
  list(JOIN enumerators ", " enumerators)
  set(every_export "")
  foreach(entry ${frontkeeper_functions})
    string(REPLACE ":" ";" pair ${entry})
    list(GET pair 0 function)
    list(APPEND every_export ${function})
  endforeach()
  list(JOIN every_export "\", \"" every_export)
  file(GENERATE OUTPUT ${dir}/frontkeeper_builds.h CONTENT "\
// Made by native/frontkeeper/test_table.cmake from builds.cmake: change the table, not this file.
#pragma once

#include \"build_row.h\"

namespace frontkeeper::testing {

enum class Build : int { ${enumerators} };

// Every function some build exports, without prefix.
inline constexpr const char* kEveryExport[] = {\"${every_export}\"};

${export_arrays}
inline constexpr BuildRow kBuildRows[] = {
${rows}};

}  // namespace frontkeeper::testing
")

  list(REMOVE_DUPLICATES headers)
  set(includes "")
  foreach(header ${headers})
    string(APPEND includes "#include \"${header}\"\n")
  endforeach()
  file(GENERATE OUTPUT ${dir}/frontkeeper_headers.h CONTENT "\
/* Made by native/frontkeeper/test_table.cmake from builds.cmake: every build's public header. */
${includes}")
endfunction()
