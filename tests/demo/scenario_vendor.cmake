# The vendor-library scenarios need the doubles of the two outside libraries
# and the shipped signature of the DPR configuration document.
add_dependencies(wwansar-sim em05_double mbimtools_double)
target_compile_definitions(wwansar-sim PRIVATE
  DEMO_EM05_DOUBLE_PATH="$<TARGET_FILE:em05_double>"
  DEMO_MBIMTOOLS_DOUBLE_PATH="$<TARGET_FILE:mbimtools_double>"
  DEMO_DPR_SIG_PATH="${PROJECT_SOURCE_DIR}/launcher/DPRConfig.xml.sig")
