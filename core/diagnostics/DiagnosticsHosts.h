#pragma once
#include "reqsys/Hosts.h"

namespace quorvex {

// The servers the diagnostics report probes besides the request system. Build
// constants; QUORVEX_EDOC_SERVER, QUORVEX_STATE_PORTAL and QUORVEX_MAKER_SITE
// (host[:port]) override them for tests and the demo.
HostAddress electronicDocumentHost();   // the CA's e-document service, HTTPS
HostAddress stateServicesPortalHost();  // the state-services portal, HTTPS
HostAddress makerWebSiteHost();         // the CA's public web site, plain HTTP (port 80)

}  // namespace quorvex
