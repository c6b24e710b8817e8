# The outside vendor-library paths: the EM05-G DPR path with the built-in,
# signed DPR configuration document, and the SAR-file path.

# The document and the public key become constant arrays at build time.
set(WWANSAR_EMBED_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/embed_file.cmake)
set(WWANSAR_DPR_XML ${CMAKE_CURRENT_SOURCE_DIR}/DPRConfig.xml)
set(WWANSAR_DPR_KEY ${CMAKE_CURRENT_SOURCE_DIR}/dpr_public_key.pem)
set(WWANSAR_DPR_XML_CPP ${CMAKE_CURRENT_BINARY_DIR}/dpr_config_xml.cpp)
set(WWANSAR_DPR_KEY_CPP ${CMAKE_CURRENT_BINARY_DIR}/dpr_public_key_pem.cpp)

add_custom_command(
  OUTPUT ${WWANSAR_DPR_XML_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${WWANSAR_DPR_XML} -DOUTPUT=${WWANSAR_DPR_XML_CPP}
          -DSYMBOL=dpr_config_xml -DLEN_SYMBOL=dpr_config_xml_len -DHEADER=dpr_config.h
          -P ${WWANSAR_EMBED_SCRIPT}
  DEPENDS ${WWANSAR_DPR_XML} ${WWANSAR_EMBED_SCRIPT}
  COMMENT "Embedding the DPR configuration document"
  VERBATIM)
add_custom_command(
  OUTPUT ${WWANSAR_DPR_KEY_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${WWANSAR_DPR_KEY} -DOUTPUT=${WWANSAR_DPR_KEY_CPP}
          -DSYMBOL=dpr_public_key_pem -DELEMENT_TYPE=char -DZERO_TERMINATE=ON
          -DHEADER=dpr_public_key.h
          -P ${WWANSAR_EMBED_SCRIPT}
  DEPENDS ${WWANSAR_DPR_KEY} ${WWANSAR_EMBED_SCRIPT}
  COMMENT "Embedding the DPR public key"
  VERBATIM)

target_sources(launcher_core PRIVATE
  em05_sar.cpp
  mbim_sar.cpp
  sar_file_table.cpp
  dpr_signature.cpp
  ${WWANSAR_DPR_XML_CPP}
  ${WWANSAR_DPR_KEY_CPP})
target_link_libraries(launcher_core PUBLIC PkgConfig::CRYPTO)

# The detached signature of the document lies beside the file the launcher
# writes; the launcher only reads it.
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/DPRConfig.xml.sig DESTINATION /opt/fcc_halvik)
