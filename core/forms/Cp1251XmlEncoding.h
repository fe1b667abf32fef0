#pragma once

namespace quorvex {

// Lets libxml2 read and write windows-1251, the code page of the form
// documents, stylesheets and rendered forms, through the code page's table
// instead of iconv, whose conversion module is loaded from disk and goes
// through UCS-4 for every chunk. What is converted is the same: a byte the
// code page leaves unassigned fails the reading, and a character it lacks
// is written by libxml2 as a character reference, as with iconv. Called once,
// before libxml2 first meets the code page.
void registerCp1251XmlEncoding();

}  // namespace quorvex
