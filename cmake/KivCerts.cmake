# Local certificate authorities and server certificates for tests and for `make run`.
# Made once per build directory with openssl; nothing here is shipped.
set(KIV_CERT_DIR ${CMAKE_BINARY_DIR}/certs)
set(KIV_TEST_CA ${KIV_CERT_DIR}/ca.pem)
set(KIV_TEST_SERVER_CERT ${KIV_CERT_DIR}/server.pem)
set(KIV_TEST_SERVER_KEY ${KIV_CERT_DIR}/server.key)
# A second, unrelated authority: a server presenting this one must be refused.
set(KIV_UNTRUSTED_SERVER_CERT ${KIV_CERT_DIR}/untrusted-server.pem)
set(KIV_UNTRUSTED_SERVER_KEY ${KIV_CERT_DIR}/untrusted-server.key)
# The trusted authority's certificate for another host name: refused too.
set(KIV_OTHER_HOST_SERVER_CERT ${KIV_CERT_DIR}/other-host-server.pem)
set(KIV_OTHER_HOST_SERVER_KEY ${KIV_CERT_DIR}/other-host-server.key)

if(NOT EXISTS ${KIV_OTHER_HOST_SERVER_KEY})
  execute_process(COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/make-certs ${KIV_CERT_DIR}
                  RESULT_VARIABLE kiv_cert_result)
  if(NOT kiv_cert_result EQUAL 0)
    message(FATAL_ERROR "could not create the local certificates")
  endif()
endif()
