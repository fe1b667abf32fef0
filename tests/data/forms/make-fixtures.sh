#!/usr/bin/env bash
# Makes the form fixtures: a GOST test CA with a Cyrillic-only name, a holder
# certificate carrying every extension the display texts know, a certificate
# from a Latin-named CA without extensions, and two certificate requests built
# the way the wizard builds them (attributes of the token's key carrier, the
# extension list and the CA's name-value pairs), signed with GOST R 34.10-2012.
# Run from anywhere; writes next to itself. Signatures are random, so the
# golden form documents (*.form.xml) must be regenerated after running this,
# with "quorvex-cli render ... --xml", and reviewed line by line.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ossl() { openssl "$@" -engine gost 2>"$work/err" || { cat "$work/err" >&2; exit 1; }; }

# Keys: the CA signs with 512-bit keys (128-byte signatures), holders use 256.
ossl genpkey -algorithm gost2012_512 -pkeyopt paramset:A -out "$work/ca.key"
ossl genpkey -algorithm gost2012_256 -pkeyopt paramset:A -out "$work/latin-ca.key"
ossl genpkey -algorithm gost2012_256 -pkeyopt paramset:A -out "$work/holder.key"

cat >"$work/ca.cnf" <<'CNF'
[v3_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
CNF
ossl req -new -x509 -utf8 -key "$work/ca.key" -days 3650 -set_serial 0x7E11A3 -md_gost12_512 \
  -subj "/C=RU/O=ООО «Острелин»/CN=Тестовый УЦ Острелин" \
  -config "$work/ca.cnf" -extensions v3_ca -out ca.pem
ossl req -new -x509 -utf8 -key "$work/latin-ca.key" -days 3650 -set_serial 5 -md_gost12_256 \
  -subj "/C=RU/O=Ostrelin Test/CN=Test CA" -config "$work/ca.cnf" -extensions v3_ca -out "$work/latin-ca.pem"

# Holder certificate with every extension the forms put into words.
ossl req -new -utf8 -key "$work/holder.key" -md_gost12_256 -config "$work/ca.cnf" \
  -subj '/C=RU/ST=77 г. Москва/L=Москва/STREET=ул. Тверская, д. 1/O=ООО "Ромашка & Ко" <тест>/CN=ООО "Ромашка & Ко"/SN=Иванов/GN=Иван Иванович/title=Генеральный директор/1.2.643.100.1=1027700132195/1.2.643.100.3=12345678901/1.2.643.3.131.1.1=007701234567/emailAddress=ivanov@example.ru' \
  -out "$work/holder.csr"
cat >"$work/holder.cnf" <<'CNF'
[v3]
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment
extendedKeyUsage = clientAuth, emailProtection, 1.2.643.6.3.1.2.1, 1.2.3.4
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always, issuer:always
certificatePolicies = 1.2.643.100.113.1, 1.2.643.100.113.2
crlDistributionPoints = URI:http://crl.ostrelin.test/ca.crl?a=1&b=<2>, URI:http://crl2.ostrelin.test/ca.crl
authorityInfoAccess = OCSP;URI:http://ocsp.ostrelin.test/ocsp, caIssuers;URI:http://ca.ostrelin.test/ca.crt
basicConstraints = CA:FALSE
subjectAltName = email:ivanov@example.ru, DNS:www.example.ru, dirName:san_dir
1.2.643.100.111 = ASN1:FORMAT:UTF8,UTF8String:«КриптоПро CSP» (версия 4.0)
1.2.643.100.112 = ASN1:SEQUENCE:issuer_tool
1.2.643.100.114 = ASN1:INTEGER:1
2.5.29.16 = ASN1:SEQUENCE:pkup
1.3.6.1.4.1.311.21.7 = ASN1:SEQUENCE:template
1.2.643.2.2.49.2 = ASN1:SEQUENCE:license
[san_dir]
CN = Ivanov Ivan
O = Romashka & Co
[issuer_tool]
tool = FORMAT:UTF8,UTF8String:«КриптоПро CSP» версии 4.0
ca_tool = FORMAT:UTF8,UTF8String:«Удостоверяющий центр «КриптоПро УЦ» версии 2.0»
tool_conclusion = FORMAT:UTF8,UTF8String:Сертификат соответствия № СФ/124-3966 от 15.01.2021
ca_conclusion = FORMAT:UTF8,UTF8String:Сертификат соответствия № СФ/128-3868 от 23.07.2020
[pkup]
notBefore = IMP:0,GENTIME:20240305090703Z
notAfter = IMP:1,GENTIME:20251231235959Z
[template]
id = OID:1.2.643.3.227.7.5
major = INTEGER:1
[license]
inner = SEQUENCE:license_strings
[license_strings]
address = FORMAT:UTF8,UTF8String:http://www.cryptopro.ru/license
system = FORMAT:UTF8,UTF8String:Острелин & партнёры
CNF
ossl x509 -req -in "$work/holder.csr" -CA ca.pem -CAkey "$work/ca.key" -set_serial 0x012A3B -days 365 \
  -md_gost12_512 -extfile "$work/holder.cnf" -extensions v3 -out cert-full.pem

# A certificate without extensions from a CA whose name holds Latin letters.
ossl x509 -req -in "$work/holder.csr" -CA "$work/latin-ca.pem" -CAkey "$work/latin-ca.key" \
  -set_serial 0x012A3B -days 365 -md_gost12_256 -out cert-plain.pem
openssl x509 -in cert-plain.pem -outform DER -out cert-plain.der

# Requests: the CertificationRequestInfo is generated from an ASN.1 description,
# signed with the holder's key, and wrapped with the signature.
pub_hex=$(openssl pkey -engine gost -in "$work/holder.key" -pubout -outform DER 2>/dev/null | tail -c 66 | xxd -p | tr -d '\n')
ski_hex=$(echo -n "$pub_hex" | xxd -r -p | openssl sha1 -r | cut -d' ' -f1)

make_request() {  # name, extra attribute lines, extra sections
  local name=$1 attrs=$2 sections=$3
  cat >"$work/$name-cri.cnf" <<CNF
asn1 = SEQUENCE:cri
[cri]
version = INTEGER:0
subject = SEQUENCE:subject
spki = SEQUENCE:spki
attributes = IMP:0,SET:attributes
[subject]
c = SET:rdn_c
o = SET:rdn_o
cn = SET:rdn_cn
sn = SET:rdn_sn
g = SET:rdn_g
snils = SET:rdn_snils
inn = SET:rdn_inn
e = SET:rdn_e
[rdn_c]
a = SEQUENCE:atv_c
[atv_c]
t = OID:2.5.4.6
v = PRINTABLESTRING:RU
[rdn_o]
a = SEQUENCE:atv_o
[atv_o]
t = OID:2.5.4.10
v = FORMAT:UTF8,UTF8String:ООО \"Ромашка & Ко\" <тест>
[rdn_cn]
a = SEQUENCE:atv_cn
[atv_cn]
t = OID:2.5.4.3
v = FORMAT:UTF8,UTF8String:Иванов Иван Иванович
[rdn_sn]
a = SEQUENCE:atv_sn
[atv_sn]
t = OID:2.5.4.4
v = FORMAT:UTF8,UTF8String:Иванов
[rdn_g]
a = SEQUENCE:atv_g
[atv_g]
t = OID:2.5.4.42
v = FORMAT:UTF8,UTF8String:Иван Иванович
[rdn_snils]
a = SEQUENCE:atv_snils
[atv_snils]
t = OID:1.2.643.100.3
v = NUMERICSTRING:12345678901
[rdn_inn]
a = SEQUENCE:atv_inn
[atv_inn]
t = OID:1.2.643.3.131.1.1
v = NUMERICSTRING:007701234567
[rdn_e]
a = SEQUENCE:atv_e
[atv_e]
t = OID:1.2.840.113549.1.9.1
v = IA5STRING:ivanov@example.ru
[spki]
algorithm = SEQUENCE:spki_alg
key = FORMAT:HEX,BITSTRING:$pub_hex
[spki_alg]
id = OID:1.2.643.7.1.1.1.1
parameters = SEQUENCE:spki_params
[spki_params]
paramset = OID:1.2.643.2.2.35.1
digest = OID:1.2.643.7.1.1.2.2
[attributes]
csp = SEQUENCE:attr_csp
extensions = SEQUENCE:attr_ext
$attrs
[attr_csp]
type = OID:1.3.6.1.4.1.311.13.2.2
values = SET:csp_values
[csp_values]
v = SEQUENCE:csp
[csp]
key_spec = INTEGER:1
csp_name = FORMAT:UTF8,BMPSTRING:Rutoken ECP 3.0 3a4f1b22
signature = BITSTRING:
[attr_ext]
type = OID:1.3.6.1.4.1.311.2.1.14
values = SET:ext_values
[ext_values]
v = SEQUENCE:extensions
[extensions]
ku = SEQUENCE:ext_ku
eku = SEQUENCE:ext_eku
ski = SEQUENCE:ext_ski
tool = SEQUENCE:ext_tool
template = SEQUENCE:ext_template
policies = SEQUENCE:ext_policies
idkind = SEQUENCE:ext_idkind
san = SEQUENCE:ext_san
[ext_ku]
id = OID:2.5.29.15
critical = BOOLEAN:TRUE
value = OCTWRAP,FORMAT:BITLIST,BITSTRING:0,1,2,3
[ext_eku]
id = OID:2.5.29.37
value = OCTWRAP,SEQUENCE:eku
[eku]
u1 = OID:1.3.6.1.5.5.7.3.2
u2 = OID:1.3.6.1.5.5.7.3.4
u3 = OID:1.2.643.6.3.1.2.1
[ext_ski]
id = OID:2.5.29.14
value = OCTWRAP,FORMAT:HEX,OCTETSTRING:$ski_hex
[ext_tool]
id = OID:1.2.643.100.111
value = OCTWRAP,FORMAT:UTF8,UTF8String:«Рутокен ЭЦП 3.0»
[ext_template]
id = OID:1.3.6.1.4.1.311.21.7
value = OCTWRAP,SEQUENCE:template
[template]
id = OID:1.2.643.3.227.7.5
major = INTEGER:1
[ext_policies]
id = OID:2.5.29.32
value = OCTWRAP,SEQUENCE:policies
[policies]
p1 = SEQUENCE:policy1
p2 = SEQUENCE:policy2
[policy1]
id = OID:1.2.643.100.113.1
[policy2]
id = OID:1.2.643.100.113.2
[ext_idkind]
id = OID:1.2.643.100.114
value = OCTWRAP,INTEGER:0
[ext_san]
id = OID:2.5.29.17
value = OCTWRAP,SEQUENCE:san
[san]
dir = EXP:4,SEQUENCE:san_name
[san_name]
cn = SET:rdn_cn
o = SET:rdn_o
$sections
CNF
  openssl asn1parse -genconf "$work/$name-cri.cnf" -noout -out "$work/$name-cri.der" >/dev/null
  openssl dgst -engine gost -md_gost12_256 -sign "$work/holder.key" -out "$work/$name.sig" "$work/$name-cri.der" 2>/dev/null
  local sig_hex
  sig_hex=$(xxd -p "$work/$name.sig" | tr -d '\n')
  {
    sed '1s/.*/asn1 = SEQUENCE:request/' "$work/$name-cri.cnf"
    printf '[request]\ninfo = SEQUENCE:cri\nalgorithm = SEQUENCE:sig_alg\nsignature = FORMAT:HEX,BITSTRING:%s\n' "$sig_hex"
    printf '[sig_alg]\nid = OID:1.2.643.7.1.1.3.2\n'
  } >"$work/$name.cnf"
  openssl asn1parse -genconf "$work/$name.cnf" -noout -out "$name.der" >/dev/null
  openssl req -engine gost -inform DER -in "$name.der" -verify -noout 2>&1 | grep -q 'verify OK'
}

# The request as the wizard makes it, with the CA's name-value pairs.
make_request request 'pairs = SEQUENCE:attr_pairs' '
[attr_pairs]
type = OID:1.3.6.1.4.1.311.13.2.1
values = SET:pair_values
[pair_values]
p1 = SEQUENCE:pair_start
p2 = SEQUENCE:pair_period
p3 = SEQUENCE:pair_units
[pair_start]
n = FORMAT:UTF8,BMPSTRING:CpRaStartDate
v = FORMAT:UTF8,BMPSTRING:20240301090500+03:00
[pair_period]
n = FORMAT:UTF8,BMPSTRING:CpRaCertPeriod
v = FORMAT:UTF8,BMPSTRING:12
[pair_units]
n = FORMAT:UTF8,BMPSTRING:CpRaCertPeriodUnits
v = FORMAT:UTF8,BMPSTRING:Months'
openssl base64 -in request.der -out request.b64

# A request with the attributes other clients send: the OS version, client
# information, an unknown attribute and a name-value pair that is no pair.
make_request request-extra 'os = SEQUENCE:attr_os
client = SEQUENCE:attr_client
unknown = SEQUENCE:attr_unknown
pairs = SEQUENCE:attr_pairs' '
[attr_os]
type = OID:1.3.6.1.4.1.311.13.2.3
values = SET:os_values
[os_values]
v = IA5STRING:10.0.19045.2
[attr_client]
type = OID:1.3.6.1.4.1.311.21.20
values = SET:client_values
[client_values]
v = SEQUENCE:client
[client]
id = INTEGER:5
machine = UTF8String:host<1>
[attr_unknown]
type = OID:1.2.3.4.5
values = SET:unknown_values
[unknown_values]
v = INTEGER:5
[attr_pairs]
type = OID:1.3.6.1.4.1.311.13.2.1
values = SET:pair_values
[pair_values]
p1 = SEQUENCE:pair_note
p2 = UTF8String:not a pair
[pair_note]
n = FORMAT:UTF8,BMPSTRING:Примечание
v = FORMAT:UTF8,BMPSTRING:A & B <C>'
openssl x509 -in cert-full.pem -outform DER -out ../../../fuzz/corpus/form_documents/cert-full.der
echo "fixtures written to $(pwd)"
