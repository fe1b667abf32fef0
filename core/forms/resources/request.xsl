<?xml version="1.0" encoding="windows-1251"?>
<!-- Request form: the signed PKCS #10 request in words, with the place for
     the applicant's signature. Reads the "pki" request document. -->
<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:pki="http://www.cryptopro.ru/2001/Schema/WD1-PKI"
    exclude-result-prefixes="pki">
<xsl:output method="html" encoding="windows-1251" media-type="text/html;charset=windows-1251" indent="yes"/>
<xsl:param name="caTelephone"/>

<xsl:template match="/">
<html>
<head>
<title>Запрос на сертификат X.509</title>
<style type="text/css">
body { font-family: Verdana, Arial, sans-serif; }
.title { font-family: Verdana, Arial, sans-serif; font-size: 10pt; text-align: center; margin: 2pt; }
.subtitle { font-family: Verdana, Arial, sans-serif; font-size: 8pt; text-align: center; margin: 2pt; }
p, td, li { font-family: Verdana, Arial, sans-serif; font-size: 7pt; }
td { vertical-align: top; }
.caption { font-weight: bold; }
.value { font-family: "Courier New", monospace; }
.footer { text-align: right; }
.note { text-decoration: underline; }
</style>
</head>
<body>
<p class="title" align="center" style="font-size: 10pt; font-weight: bold">Запрос на сертификат ключа проверки электронной подписи</p>
<p class="subtitle" align="center" style="font-size: 8pt; font-weight: bold">Удостоверяющий центр ООО «Острелин»</p>
<hr/>
<p class="caption">Сведения о запросе на сертификат:</p>
<p>Кем выпущен: <b><xsl:call-template name="common-name"><xsl:with-param name="rdn" select="pki:request/pki:subject/pki:rdn"/></xsl:call-template></b></p>
<xsl:apply-templates select="pki:request/*"/>
<hr/>
<p class="footer">Подпись владельца запроса на сертификат: ___________/_______________</p>
<p class="footer">Дата: «____» ________________ 20____ г.</p>
<p class="footer">М. П.</p>
<p class="note">Подписанный запрос на сертификат ключа проверки электронной подписи следует переслать по адресу:</p>
<p>119019, г. Москва, Тестовый переулок, д. 7, стр. 2, ООО «Острелин», Удостоверяющий центр; телефон <xsl:value-of select="$caTelephone"/></p>
</body>
</html>
</xsl:template>

<!-- The common name, or the first attribute's value when it is empty. -->
<xsl:template name="common-name">
<xsl:param name="rdn"/>
<xsl:variable name="cn" select="$rdn/pki:rdn-attr[@pki:id='2.5.4.3'][1]/pki:value"/>
<xsl:choose>
<xsl:when test="string($cn) != ''"><xsl:value-of select="$cn"/></xsl:when>
<xsl:otherwise><xsl:value-of select="$rdn/pki:rdn-attr[1]/pki:value"/></xsl:otherwise>
</xsl:choose>
</xsl:template>

<xsl:template match="pki:version">
<p><span class="caption">Версия:</span><xsl:text> </xsl:text><xsl:value-of select="."/> (0x<xsl:value-of select="@pki:value"/>)</p>
</xsl:template>

<xsl:template match="pki:subject">
<p><span class="caption">Субьект запроса на сертификат: </span>
<xsl:for-each select="pki:rdn/pki:rdn-attr">
<xsl:if test="position() &gt; 1">, </xsl:if>
<xsl:value-of select="pki:name"/><xsl:text> = </xsl:text><xsl:value-of select="pki:value"/>
</xsl:for-each>
</p>
</xsl:template>

<xsl:template match="pki:subject-public-key-info">
<p class="caption">Ключ проверки электронной подписи:</p>
<xsl:for-each select="pki:public-key-algorithm">
<table border="0" cellspacing="0" cellpadding="1">
<tr><td colspan="2">Алгоритм ключа проверки электронной подписи:</td></tr>
<tr><td>Название:</td><td><xsl:value-of select="pki:name"/></td></tr>
<tr><td>Параметры:</td><td class="value"><xsl:value-of select="pki:parameters"/></td></tr>
<tr><td>Значение:</td><td class="value"><xsl:value-of select="pki:value"/></td></tr>
<xsl:if test="pki:value/@pki:unused-bits != '0'">
<tr><td>Не использованных бит:</td><td><xsl:value-of select="pki:value/@pki:unused-bits"/></td></tr>
</xsl:if>
</table>
</xsl:for-each>
</xsl:template>

<xsl:template match="pki:attributes">
<p class="caption">Атрибуты запроса на сертификат X.509</p>
<xsl:for-each select="pki:attribute">
<p><b><xsl:value-of select="@pki:order"/><xsl:text>. Атрибут </xsl:text><xsl:value-of select="@pki:id"/></b><br/>
<xsl:value-of select="pki:name"/>
<xsl:if test="pki:value">: <span class="value"><xsl:value-of select="pki:value"/></span></xsl:if>
</p>
<xsl:apply-templates select="pki:name-value-pairs | pki:extensions | pki:enrollment-provider"/>
</xsl:for-each>
</xsl:template>

<xsl:template match="pki:name-value-pairs">
<table border="0" cellspacing="0" cellpadding="1">
<xsl:for-each select="pki:name-value-pair">
<tr><td><xsl:value-of select="@pki:order"/><xsl:text>. </xsl:text><xsl:value-of select="pki:name"/></td><td><xsl:value-of select="pki:value"/></td></tr>
</xsl:for-each>
</table>
</xsl:template>

<xsl:template match="pki:extensions">
<p class="caption">Расширения сертификата X.509</p>
<table border="0" cellspacing="0" cellpadding="1">
<xsl:for-each select="pki:extension">
<tr><td colspan="2"><b><xsl:value-of select="@pki:order"/><xsl:text>. Расширение </xsl:text><xsl:value-of select="@pki:id"/><xsl:if test="@pki:critical = 'yes'"> (критическое)</xsl:if></b></td></tr>
<tr><td><xsl:value-of select="pki:name"/></td><td><xsl:value-of select="pki:value"/></td></tr>
</xsl:for-each>
</table>
</xsl:template>

<xsl:template match="pki:enrollment-provider">
<p class="caption">Сведения о провайдере</p>
<p>
<xsl:choose>
<xsl:when test="pki:key-spec/pki:value = 'AT_KEYEXCHANGE'">Назначение ключа : ОБМЕН</xsl:when>
<xsl:when test="pki:key-spec/pki:value = 'AT_SIGNATURE'">Назначение ключа : ПОДПИСЬ</xsl:when>
</xsl:choose><br/>
Название провайдера : <xsl:value-of select="pki:csp-name/pki:value"/><br/>
Подпись провайдера : <span class="value"><xsl:value-of select="pki:csp-signature/pki:value"/></span>
</p>
</xsl:template>

<xsl:template match="pki:signed-content">
<p class="caption">Подпись запроса:</p>
<table border="0" cellspacing="0" cellpadding="1">
<tr><td>Алгоритм подписи:</td><td><xsl:value-of select="pki:signature-algorithm/pki:name"/></td></tr>
<tr><td>Значение:</td><td class="value"><xsl:value-of select="pki:signature-value/pki:value"/></td></tr>
</table>
</xsl:template>

<xsl:template match="text()"/>
</xsl:stylesheet>
