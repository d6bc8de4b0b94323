#pragma once

#include <QString>

// Addresses the shell's notices show and copy, built from the configured
// hosts (ServiceEndpoints).
// The product web site's root: "http://<website host>".
QString officialSiteAddress();
// The mobile-app download page: "http://<website host>/download".
QString mobileAppDownloadAddress();
// The live-subtitle share page: "http://<share page host>/index".
QString subtitleSharePageAddress();
