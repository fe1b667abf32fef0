# Writes a PEM certificate file from a file holding the Base64 text of its DER
# encoding (the form the program embeds), wrapped at 64 columns.
file(READ ${IN} text)
string(REGEX REPLACE "[ \t\r\n]" "" text "${text}")
set(pem "-----BEGIN CERTIFICATE-----\n")
string(LENGTH "${text}" length)
set(offset 0)
while(offset LESS length)
  string(SUBSTRING "${text}" ${offset} 64 line)
  string(APPEND pem "${line}\n")
  math(EXPR offset "${offset} + 64")
endwhile()
string(APPEND pem "-----END CERTIFICATE-----\n")
file(WRITE ${OUT} "${pem}")
