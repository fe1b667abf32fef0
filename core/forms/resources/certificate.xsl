<?xml version="1.0" encoding="windows-1251"?>
<!-- Certificate form: the issued certificate in words, the places for the
     holder's and the CA's signatures, and the CA's security manual for
     certificate holders. Reads the "pki" certificate document. -->
<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:pki="http://www.cryptopro.ru/2001/Schema/WD1-PKI"
    exclude-result-prefixes="pki">
<xsl:output method="html" encoding="windows-1251" media-type="text/html;charset=windows-1251" indent="yes"/>
<xsl:param name="caTelephone"/>

<xsl:template match="/">
<html>
<head>
<title>Информация, содержащаяся в сертификате ключа проверки электронной подписи</title>
<style type="text/css">
body { font-family: Verdana, Arial, sans-serif; font-size: 7pt; }
.title { font-family: Verdana, Arial, sans-serif; font-size: 9pt; text-align: center; margin: 2pt; }
.subtitle { font-family: Verdana, Arial, sans-serif; font-size: 8pt; text-align: center; margin: 2pt; }
.section { font-family: Verdana, Arial, sans-serif; font-size: 7pt; margin-top: 6pt; margin-bottom: 2pt; }
p, td, li { font-family: Verdana, Arial, sans-serif; font-size: 7pt; }
td { vertical-align: top; }
.caption { font-weight: bold; }
.key { background-color: #e8e8e8; font-weight: bold; }
.value { font-family: "Courier New", monospace; font-size: 6pt; }
.small { font-size: 6pt; }
.manual { page-break-before: always; }
@media print { .manual { page-break-before: always; } }
</style>
</head>
<body>
<p class="subtitle" align="center" style="font-size: 8pt; font-weight: bold">Удостоверяющий центр ООО «Острелин»</p>
<p class="title" align="center" style="font-size: 9pt; font-weight: bold">Информация, содержащаяся в сертификате ключа проверки электронной подписи</p>
<hr/>
<p class="caption">Сведения о сертификате:</p>
<table border="0" cellspacing="0" cellpadding="1">
<tr><td>Кому выдан:</td><td class="key"><xsl:call-template name="common-name"><xsl:with-param name="rdn" select="pki:certificate/pki:subject/pki:rdn"/></xsl:call-template></td></tr>
<tr><td>Кем выдан:</td><td class="key"><xsl:call-template name="common-name"><xsl:with-param name="rdn" select="pki:certificate/pki:issuer/pki:rdn"/></xsl:call-template></td></tr>
</table>
<xsl:apply-templates select="pki:certificate/*"/>
<hr/>
<table border="0" cellspacing="0" cellpadding="3" width="100%">
<tr>
<td width="55%">
<xsl:choose>
<xsl:when test="pki:certificate/pki:attributes/pki:qualified/@pki:value = 'yes'">С информацией, содержащейся в квалифицированном сертификате, ознакомлен, руководство по обеспечению безопасности использования квалифицированной ЭП и средств квалифицированной ЭП получил:</xsl:when>
<xsl:otherwise>С информацией, содержащейся в сертификате, ознакомлен, руководство по обеспечению безопасности использования ЭП и средств ЭП получил:</xsl:otherwise>
</xsl:choose>
<br/><br/>____________________________/__________________________________
<br/><br/>Дата: «____» ________________ 20____ г.
<br/><br/>М. П.
</td>
<td width="45%">УЦ Острелин: ____________________________/__________________________________
<br/><br/>М. П.
</td>
</tr>
</table>

<div class="manual" style="page-break-before: always">
<p class="title" align="center" style="font-size: 9pt; font-weight: bold">Руководство по обеспечению безопасности использования электронной подписи и средств электронной подписи.</p>

<p class="section" style="font-size: 7pt; font-weight: bold">1. Общие рекомендации.</p>
<p>1.1. Настоящее руководство выдается Удостоверяющим центром ООО «Острелин» каждому владельцу сертификата ключа проверки электронной подписи (далее — ЭП) и определяет порядок безопасного использования ЭП, ключа ЭП и средств ЭП.</p>
<p>1.2. Владелец сертификата обязан соблюдать требования эксплуатационной документации на средство ЭП и на ключевой носитель, а также требования настоящего руководства.</p>
<p>1.3. Средства ЭП следует использовать только на компьютере, защищенном от вредоносных программ: с действующим антивирусным средством с актуальными базами, с установленными обновлениями безопасности операционной системы и без программ удаленного управления, установленных третьими лицами.</p>
<p>1.4. Рабочее место, на котором используется ЭП, должно быть защищено от несанкционированного доступа: вход в систему выполняется только по личной учетной записи владельца, экран блокируется на время отсутствия владельца.</p>

<p class="section" style="font-size: 7pt; font-weight: bold">2. Условия и порядок использования электронной подписи и средств электронной подписи.</p>
<p>2.1. Ключ ЭП используется только для целей, указанных в сертификате (назначение ключа, улучшенный ключ, политики сертификата), и только в течение срока действия сертификата и срока действия ключа ЭП.</p>
<p>2.2. Перед подписанием электронного документа владелец должен ознакомиться с его содержанием и убедиться, что подписывает именно тот документ, который намерен подписать.</p>
<p>2.3. Перед использованием сертификата следует убедиться, что он действителен: срок его действия не истек, действие сертификата не прекращено и не приостановлено.</p>
<p>2.4. Для создания и проверки ЭП используются только средства ЭП, имеющие подтверждение соответствия требованиям, установленным в соответствии с Федеральным законом от 06.04.2011 № 63-ФЗ «Об электронной подписи», если сертификат является квалифицированным.</p>
<p>2.5. Квалифицированная ЭП признается равнозначной собственноручной подписи владельца сертификата. Владелец несет ответственность за все документы, подписанные его ключом ЭП.</p>

<p class="section" style="font-size: 7pt; font-weight: bold">3. Меры, необходимые для обеспечения безопасности ключа электронной подписи</p>
<p>3.1. Ключ ЭП хранится только на ключевом носителе, на котором он был создан. Не копируйте ключ ЭП на другие носители и не передавайте его по сети.</p>
<p>3.2. Сразу после получения ключевого носителя смените PIN-код, установленный изготовителем. Не используйте простые PIN-коды (одинаковые или идущие подряд цифры, даты рождения) и не храните PIN-код вместе с носителем.</p>
<p>3.3. Никому не сообщайте PIN-код и не передавайте ключевой носитель другим лицам, в том числе сотрудникам своей организации, службам технической поддержки и сотрудникам Удостоверяющего центра.</p>
<p>3.4. Подключайте ключевой носитель к компьютеру только на время работы с ЭП и не оставляйте его подключенным без присмотра. В нерабочее время храните носитель в запираемом хранилище (сейфе).</p>
<p>3.5. Не вводите PIN-код по просьбе программ, сайтов или лиц, в подлинности которых вы не уверены.</p>

<p class="section" style="font-size: 7pt; font-weight: bold">4. Действия при компрометации или подозрении на компрометацию ключевой информации</p>
<p>4.1. Компрометацией ключа ЭП считаются, в частности: утрата или хищение ключевого носителя, в том числе с последующим его обнаружением; доступ посторонних лиц к носителю или к PIN-коду; увольнение сотрудников, имевших доступ к ключевому носителю; заражение компьютера вредоносной программой; любые иные обстоятельства, при которых нельзя исключить использование ключа ЭП без ведома владельца.</p>
<p>4.2. При компрометации или подозрении на компрометацию владелец немедленно прекращает использование ключа ЭП, сообщает об этом в Удостоверяющий центр ООО «Острелин» по телефону <xsl:value-of select="$caTelephone"/> и направляет заявление о прекращении действия сертификата.</p>
<p>4.3. Удостоверяющий центр прекращает действие сертификата и вносит сведения о нем в список отозванных сертификатов. Для продолжения работы владелец получает новый сертификат с новым ключом ЭП.</p>
<p>4.4. Документы, подписанные скомпрометированным ключом после момента компрометации, следует считать недостоверными и сообщить о них получателям.</p>

<p class="section" style="font-size: 7pt; font-weight: bold">5. Риски, связанные с использованием электронной подписи.</p>
<p>5.1. Риск подписания документов от имени владельца другим лицом при утрате контроля над ключевым носителем или PIN-кодом.</p>
<p>5.2. Риск подмены содержания документа вредоносной программой на компьютере владельца: владелец видит один документ, а подписывает другой.</p>
<p>5.3. Риск непризнания подписи, созданной после окончания срока действия сертификата или после прекращения его действия, а также созданной с нарушением ограничений, указанных в сертификате.</p>
<p>5.4. Риск утраты возможности подписывать документы при поломке или утрате ключевого носителя. Ключ ЭП не может быть восстановлен: в этом случае необходимо получить новый сертификат.</p>

<p class="section" style="font-size: 7pt; font-weight: bold">6. Заключительные положения.</p>
<p>6.1. Владелец сертификата несет ответственность за сохранность ключа ЭП и за соблюдение требований настоящего руководства.</p>
<p>6.2. Удостоверяющий центр не несет ответственности за последствия использования ключа ЭП, возникшие из-за несоблюдения владельцем требований настоящего руководства.</p>
<p>6.3. По вопросам использования ЭП и средств ЭП обращайтесь в Удостоверяющий центр ООО «Острелин»: 119019, г. Москва, Тестовый переулок, д. 7, стр. 2; телефон <xsl:value-of select="$caTelephone"/>.</p>
</div>
</body>
</html>
</xsl:template>

<xsl:template name="common-name">
<xsl:param name="rdn"/>
<xsl:variable name="cn" select="$rdn/pki:rdn-attr[@pki:id='2.5.4.3'][1]/pki:value"/>
<xsl:choose>
<xsl:when test="string($cn) != ''"><xsl:value-of select="$cn"/></xsl:when>
<xsl:otherwise><xsl:value-of select="$rdn/pki:rdn-attr[1]/pki:value"/></xsl:otherwise>
</xsl:choose>
</xsl:template>

<xsl:template name="one-line">
<xsl:param name="rdn"/>
<xsl:for-each select="$rdn/pki:rdn-attr">
<xsl:if test="position() &gt; 1">, </xsl:if>
<xsl:value-of select="pki:name"/><xsl:text> = </xsl:text><xsl:value-of select="pki:value"/>
</xsl:for-each>
</xsl:template>

<xsl:template match="pki:version">
<xsl:comment> Версия: <xsl:value-of select="."/> (0x<xsl:value-of select="@pki:value"/>) </xsl:comment>
</xsl:template>

<xsl:template match="pki:serial-number">
<p><span class="caption">Серийный номер:</span><xsl:text> </xsl:text><span class="key"><xsl:value-of select="."/></span></p>
</xsl:template>

<xsl:template match="pki:issuer">
<p><span class="caption">Издатель сертификата:</span><xsl:text> </xsl:text><xsl:call-template name="one-line"><xsl:with-param name="rdn" select="pki:rdn"/></xsl:call-template></p>
</xsl:template>

<xsl:template match="pki:subject">
<p><span class="caption">Владелец сертификата:</span><xsl:text> </xsl:text><span class="key"><xsl:call-template name="one-line"><xsl:with-param name="rdn" select="pki:rdn"/></xsl:call-template></span></p>
</xsl:template>

<xsl:template match="pki:validity">
<p><span class="caption">Срок действия:</span><xsl:text> </xsl:text>Действителен, с <span class="key"><xsl:value-of select="pki:notBefore"/></span><xsl:text> по </xsl:text><span class="key"><xsl:value-of select="pki:notAfter"/></span></p>
</xsl:template>

<xsl:template match="pki:algorithm">
<tr><td>Название:</td><td><xsl:value-of select="pki:name"/>, идентификатор: <xsl:value-of select="@pki:id"/></td></tr>
</xsl:template>

<xsl:template match="pki:subject-public-key-info">
<p class="caption">Ключ проверки электронной подписи:</p>
<xsl:for-each select="pki:public-key-algorithm">
<table border="0" cellspacing="0" cellpadding="1">
<tr><td colspan="2">Алгоритм ключа проверки электронной подписи:</td></tr>
<xsl:apply-templates select="pki:algorithm"/>
<tr><td>Параметры:</td><td class="value"><xsl:value-of select="pki:parameters"/></td></tr>
<tr><td>Значение:</td><td class="value"><xsl:value-of select="pki:value"/></td></tr>
<xsl:if test="pki:value/@pki:unused-bits != '0'">
<tr><td>Не использованных бит:</td><td><xsl:value-of select="pki:value/@pki:unused-bits"/></td></tr>
</xsl:if>
</table>
</xsl:for-each>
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

<xsl:template match="pki:signed-content">
<p class="caption">Подпись Удостоверяющего центра:</p>
<table border="0" cellspacing="0" cellpadding="1">
<tr><td colspan="2">Алгоритм подписи:</td></tr>
<xsl:apply-templates select="pki:signature-algorithm/pki:algorithm"/>
<tr><td>Значение:</td><td class="value"><xsl:value-of select="pki:signature-value/pki:value"/></td></tr>
</table>
</xsl:template>

<xsl:template match="text()"/>
</xsl:stylesheet>
