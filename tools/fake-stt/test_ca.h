#pragma once
// A throwaway certificate authority and a server certificate it signs, made
// fresh at test time so no key is ever checked in.

#include <string>

namespace pendro::fake_stt {

struct TestCertificates {
    std::string ca_pem;    // trust this (SSL_CERT_FILE) to reach the fake
    std::string cert_pem;  // the server's certificate: 127.0.0.1, ::1 and localhost
    std::string key_pem;
};

TestCertificates make_test_certificates();

}  // namespace pendro::fake_stt
