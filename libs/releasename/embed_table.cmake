# Writes the tag table as a C++ source: cmake -DINPUT=<csv> -DOUTPUT=<cpp> -P embed_table.cmake
file(READ ${INPUT} table)
string(FIND "${table}" ")strev_csv\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} holds the raw-string delimiter of the generated source")
endif()
file(WRITE ${OUTPUT}.tmp
  "// Generated from taginfo/taginfo.csv by embed_table.cmake; edit the CSV, not this file.\n"
  "#include <string_view>\n\n"
  "namespace strev::releasename::taginfo::internal {\n"
  "extern const std::string_view kEmbeddedTable;\n"
  "const std::string_view kEmbeddedTable = R\"strev_csv(${table})strev_csv\";\n"
  "}  // namespace strev::releasename::taginfo::internal\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
