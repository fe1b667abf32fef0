#pragma once

namespace quorvex {

class Certificate;

// Whether the operator-certificate chooser offers a certificate: its extended
// key usage lists exactly two of client authentication and secure e-mail, it
// is signed with GOST R 34.10-2012 (256 or 512), and its private key is
// reachable (key-provider information present).
bool isOperatorCertificateCandidate(const Certificate* certificate);

}  // namespace quorvex
