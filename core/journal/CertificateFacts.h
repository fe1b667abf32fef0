#pragma once
#include "journal/EnrollmentJournal.h"

namespace quorvex {

class Certificate;

// Copies into `facts` what the journal keeps of a certificate written onto a
// token: thumbprint, subject and issuer (whole and common names), serial
// number and validity. Fields the certificate does not yield stay empty.
void recordCertificateFacts(const Certificate& certificate, EnrollmentFacts& facts);

}  // namespace quorvex
