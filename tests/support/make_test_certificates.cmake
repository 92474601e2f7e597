# Makes a throwaway certificate authority and a server certificate for
# 127.0.0.1 and localhost signed by it, for the tests over TLS. Run at build
# time into the build folder, so no private key is ever committed.
#   cmake -DOPENSSL=/usr/bin/openssl -DOUT=dir -P make_test_certificates.cmake

foreach(var OPENSSL OUT)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "${var} is not set")
    endif()
endforeach()

file(MAKE_DIRECTORY "${OUT}")
file(WRITE "${OUT}/server.ext"
    "basicConstraints=critical,CA:FALSE\n"
    "keyUsage=critical,digitalSignature\n"
    "extendedKeyUsage=serverAuth\n"
    "subjectAltName=IP:127.0.0.1,DNS:localhost\n")

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${OUT}" RESULT_VARIABLE result
                    OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "openssl failed: ${errors}")
    endif()
endfunction()

run("${OPENSSL}" req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
    -keyout ca.key -out ca.pem -days 3650 -subj "/CN=Ruvanta Test Authority"
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
run("${OPENSSL}" req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes
    -keyout server.key -out server.csr -subj "/CN=localhost")
run("${OPENSSL}" x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -CAserial ca.srl
    -out server.pem -days 825 -sha256 -extfile server.ext)
# The authority's key is not needed again.
file(REMOVE "${OUT}/ca.key" "${OUT}/server.csr" "${OUT}/ca.srl")
