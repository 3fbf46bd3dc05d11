#include <gtest/gtest.h>

#include "support/qtxTestHelpers.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "http/qtxIdAuthenticationBasic.h"
#include "http/qtxIdHTTPHeaderInfo.h"
#include "platform/qtxDateTime.h"

namespace qtx {
namespace {

using test::ScopedTimeZone;

constexpr double kSecond = 1.0 / 86400.0;

// Header names of the raw list, in order.
std::string NamesOf(const TIdHeaderList& aHeaders) {
  std::string names;
  for (int i = 0; i < aHeaders.Count(); ++i) names += aHeaders.Names(i) + "|";
  return names;
}

TEST(RequestHeaders, DefaultRequestWritesHostAcceptAndUserAgent) {
  TIdRequestHeaderInfo request;
  request.SetHost("example.com");
  request.SetHeaders();
  EXPECT_EQ(request.RawHeaders().Text(),
            "Host: example.com\r\n"
            "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Vexa Library)\r\n");
}

TEST(RequestHeaders, EveryFieldInItsPlace) {
  ScopedTimeZone zone("UTC0");
  TIdRequestHeaderInfo request;
  request.SetConnection("keep-alive");
  request.SetContentVersion("1");
  request.SetContentDisposition("inline");
  request.SetContentEncoding("gzip");
  request.SetContentLanguage("en");
  request.SetContentType("application/json");
  request.SetContentLength(0);
  request.SetCacheControl("no-cache");
  request.SetDate(EncodeDateTime(1994, 11, 6, 8, 49, 37, 0));
  request.SetETag("\"e\"");
  request.SetExpires(EncodeDateTime(1994, 11, 7, 8, 49, 37, 0));
  request.SetPragma("no-cache");
  request.SetTransferEncoding("chunked");
  request.CustomHeaders().AddValue("X-Custom", "1");
  request.SetProxyConnection("keep-alive");
  request.SetHost("h");
  request.SetAcceptCharSet("utf-8");
  request.SetAcceptEncoding("gzip");
  request.SetAcceptLanguage("en");
  request.SetFrom("a@b");
  request.SetReferer("http://r/");
  request.SetRange("bytes=0-1");
  request.SetLastModified(EncodeDateTime(1994, 11, 5, 8, 49, 37, 0));
  request.SetBasicAuthentication(true);
  request.SetUsername("u");
  request.SetMethodOverride("PATCH");
  request.SetHeaders();
  EXPECT_EQ(NamesOf(request.RawHeaders()),
            "Connection|Content-Version|Content-Disposition|Content-Encoding|Content-Language|Content-Type|"
            "Content-Length|Cache-control|Date|ETag|Expires|Pragma|Transfer-Encoding|X-Custom|Proxy-Connection|"
            "Host|Accept|Accept-Charset|Accept-Encoding|Accept-Language|From|Referer|User-Agent|Range|"
            "If-Modified-Since|Authorization|X-HTTP-Method-Override|");
  EXPECT_EQ(request.RawHeaders().Values("Date"), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(request.RawHeaders().Values("If-Modified-Since"), "Sat, 05 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(request.RawHeaders().Values("Content-Length"), "0");
}

TEST(RequestHeaders, DatesAreWrittenInUtc) {
  ScopedTimeZone zone("XXX-2");
  TIdRequestHeaderInfo request;
  request.SetDate(EncodeDateTime(1994, 11, 6, 10, 49, 37, 0));
  request.SetHeaders();
  EXPECT_EQ(request.RawHeaders().Values("Date"), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(RequestHeaders, TextTypeWithoutCharsetGetsLatin1) {
  TIdRequestHeaderInfo request;
  request.SetContentType("text/plain");
  EXPECT_EQ(request.CharSet(), "ISO-8859-1");
  request.SetHeaders();
  EXPECT_EQ(request.RawHeaders().Values("Content-Type"), "text/plain; charset=ISO-8859-1");
}

TEST(RequestHeaders, NonTextTypeGetsNoCharset) {
  TIdRequestHeaderInfo request;
  request.SetContentType("application/json");
  EXPECT_EQ(request.CharSet(), "");
  request.SetHeaders();
  EXPECT_EQ(request.RawHeaders().Values("Content-Type"), "application/json");
}

TEST(RequestHeaders, XmlTextTypesGetUsAscii) {
  for (const char* type : {"text/xml", "text/xml-external-parsed-entity", "text/vnd.foo+xml"}) {
    TIdRequestHeaderInfo request;
    request.SetContentType(type);
    EXPECT_EQ(request.CharSet(), "us-ascii") << type;
  }
}

TEST(RequestHeaders, CharsetInTheValueIsSplitOff) {
  TIdRequestHeaderInfo request;
  request.SetContentType("text/html; charset=\"UTF-8\"");
  EXPECT_EQ(request.ContentType(), "text/html");
  EXPECT_EQ(request.CharSet(), "UTF-8");
  request.SetContentType("text/html; charset=a; level=1; charset=b");
  EXPECT_EQ(request.ContentType(), "text/html; level=1");
  EXPECT_EQ(request.CharSet(), "a");
  request.SetContentType("");
  EXPECT_EQ(request.ContentType(), "");
  EXPECT_EQ(request.CharSet(), "");
}

TEST(RequestHeaders, NoCharsetDefaultWhileOwnerIsLoading) {
  TComponent owner;
  owner.IncludeState(csLoading);
  TIdRequestHeaderInfo request(&owner);
  request.SetContentType("text/plain");
  EXPECT_EQ(request.ContentType(), "text/plain");
  EXPECT_EQ(request.CharSet(), "");
  EXPECT_EQ(request.OwnerComponent(), &owner);
}

TEST(RequestHeaders, CustomUserAgentIsReplacedUnlessFieldEmptied) {
  TIdRequestHeaderInfo request;
  request.CustomHeaders().AddValue("User-Agent", "mine");
  request.SetHeaders();
  EXPECT_EQ(request.RawHeaders().Values("User-Agent"), "Mozilla/3.0 (compatible; Vexa Library)");
  EXPECT_EQ(request.RawHeaders().Count(), 2);
  request.SetUserAgent("");
  request.SetHeaders();
  EXPECT_EQ(request.RawHeaders().Values("User-Agent"), "mine");
}

TEST(RequestHeaders, CustomAuthorizationStaysWithoutAuthentication) {
  TIdRequestHeaderInfo request;
  request.CustomHeaders().AddValue("Authorization", "Bearer token");
  request.SetHeaders();
  EXPECT_EQ(request.RawHeaders().Values("Authorization"), "Bearer token");
  EXPECT_EQ(request.Authentication(), nullptr);
}

TEST(RequestHeaders, BasicByDefaultCreatesAndKeepsTheScheme) {
  TIdRequestHeaderInfo request;
  request.SetBasicAuthentication(true);
  request.SetUsername("Aladdin");
  request.SetPassword("open sesame");
  request.SetHeaders();
  EXPECT_EQ(request.RawHeaders().Values("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  ASSERT_NE(dynamic_cast<TIdBasicAuthentication*>(request.Authentication()), nullptr);
  EXPECT_EQ(request.Authentication()->Username(), "Aladdin");
}

TEST(RequestHeaders, ClearRestoresDefaultsAndKeepsConnectionFields) {
  TIdRequestHeaderInfo request;
  request.SetAccept("x/y");
  request.SetUserAgent("agent");
  request.SetAcceptCharSet("utf-8");
  request.SetBasicAuthentication(true);
  request.SetRange("bytes=1-2");
  request.SetMethodOverride("PUT");
  request.SetContentLength(5);
  request.SetHost("h");
  request.SetAcceptEncoding("gzip");
  request.SetReferer("r");
  request.SetUsername("u");
  request.SetPragma("p");
  request.Clear();
  EXPECT_EQ(request.Accept(), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
  EXPECT_EQ(request.UserAgent(), "Mozilla/3.0 (compatible; Vexa Library)");
  EXPECT_EQ(request.AcceptCharSet(), "");
  EXPECT_FALSE(request.BasicAuthentication());
  EXPECT_EQ(request.Ranges().Count(), 0);
  EXPECT_EQ(request.MethodOverride(), "");
  EXPECT_EQ(request.ContentLength(), -1);
  EXPECT_FALSE(request.HasContentLength());
  EXPECT_EQ(request.Host(), "h");
  EXPECT_EQ(request.AcceptEncoding(), "gzip");
  EXPECT_EQ(request.Referer(), "r");
  EXPECT_EQ(request.Username(), "u");
  EXPECT_EQ(request.Pragma(), "p");
}

TEST(RequestHeaders, AssignCopiesRequestFieldsAndRanges) {
  TIdRequestHeaderInfo source;
  source.SetHost("h");
  source.SetRange("bytes=0-9");
  source.SetContentType("text/html");
  source.CustomHeaders().AddValue("X", "1");
  TIdRequestHeaderInfo copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Host(), "h");
  EXPECT_EQ(copy.Range(), "bytes=0-9");
  EXPECT_EQ(copy.CharSet(), "ISO-8859-1");
  EXPECT_EQ(copy.CustomHeaders().Values("X"), "1");
}

TEST(RequestHeaders, ProcessHeadersReadsARequest) {
  TIdRequestHeaderInfo request;
  request.RawHeaders().SetText(
      "Host: h:8080\r\nAccept: */*\r\nUser-Agent: curl\r\nRange: bytes=5-\r\nX-HTTP-Method-Override: DELETE\r\n");
  request.ProcessHeaders();
  EXPECT_EQ(request.Host(), "h:8080");
  EXPECT_EQ(request.Accept(), "*/*");
  EXPECT_EQ(request.UserAgent(), "curl");
  ASSERT_EQ(request.Ranges().Count(), 1);
  EXPECT_EQ(request.Ranges().Ranges(0).StartPos(), 5);
  EXPECT_EQ(request.Ranges().Ranges(0).EndPos(), -1);
  EXPECT_EQ(request.MethodOverride(), "DELETE");
}

TEST(Ranges, TextRoundTrip) {
  TIdEntityRanges ranges;
  ranges.SetText(" bytes=0-99, -500 ");
  ASSERT_EQ(ranges.Count(), 2);
  EXPECT_EQ(ranges.Units(), "bytes");
  EXPECT_EQ(ranges.Ranges(0).StartPos(), 0);
  EXPECT_EQ(ranges.Ranges(0).EndPos(), 99);
  EXPECT_EQ(ranges.Ranges(1).StartPos(), -1);
  EXPECT_EQ(ranges.Ranges(1).SuffixLength(), 500);
  EXPECT_EQ(ranges.Text(), "bytes=0-99,-500");
}

TEST(Ranges, MissingUnitsMeanBytesAndBadNumbersAreAbsent) {
  TIdEntityRanges ranges;
  ranges.SetText("x-10,,7-");
  EXPECT_EQ(ranges.Units(), "bytes");
  ASSERT_EQ(ranges.Count(), 2);
  EXPECT_EQ(ranges.Ranges(0).StartPos(), -1);
  EXPECT_EQ(ranges.Ranges(0).EndPos(), 10);
  EXPECT_EQ(ranges.Text(), "bytes=7-");
  ranges.SetUnits("  ");
  EXPECT_EQ(ranges.Units(), "bytes");
  ranges.Clear();
  EXPECT_EQ(ranges.Text(), "");
}

TEST(ResponseHeaders, NonNumericContentLengthIsAbsent) {
  TIdResponseHeaderInfo response;
  response.RawHeaders().Add("Content-Length: lots");
  response.ProcessHeaders();
  EXPECT_EQ(response.ContentLength(), -1);
  EXPECT_FALSE(response.HasContentLength());
  response.RawHeaders().SetText("Content-Length:  42 \r\n");
  response.ProcessHeaders();
  EXPECT_EQ(response.ContentLength(), 42);
  EXPECT_TRUE(response.HasContentLength());
}

TEST(ResponseHeaders, ContentRangeIsParsed) {
  TIdResponseHeaderInfo response;
  response.RawHeaders().Add("Content-Range: bytes 0-99/1000");
  response.ProcessHeaders();
  EXPECT_EQ(response.ContentRangeUnits(), "bytes");
  EXPECT_EQ(response.ContentRangeStart(), 0);
  EXPECT_EQ(response.ContentRangeEnd(), 99);
  EXPECT_EQ(response.ContentRangeInstanceLength(), 1000);
  response.RawHeaders().SetText("Content-Range: bytes */1000\r\n");
  response.ProcessHeaders();
  EXPECT_FALSE(response.HasContentRange());
  EXPECT_TRUE(response.HasContentRangeInstance());
}

TEST(ResponseHeaders, SetHeadersWritesContentRange) {
  TIdResponseHeaderInfo response;
  response.SetContentRangeStart(0);
  response.SetContentRangeEnd(99);
  response.SetContentRangeInstanceLength(1000);
  response.SetHeaders();
  EXPECT_EQ(response.RawHeaders().Values("Content-Range"), "bytes 0-99/1000");
  response.SetContentRangeEnd(-1);
  response.SetContentRangeUnits("items");
  response.SetHeaders();
  EXPECT_EQ(response.RawHeaders().Values("Content-Range"), "items */1000");
}

TEST(ResponseHeaders, LastModifiedIsWrittenInUtc) {
  ScopedTimeZone zone("XXX-2");
  TIdResponseHeaderInfo response;
  response.SetLastModified(EncodeDateTime(1994, 11, 6, 10, 49, 37, 0));
  response.SetHeaders();
  EXPECT_EQ(response.RawHeaders().Values("Last-Modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
}

TEST(ResponseHeaders, ChallengesOneItemPerLine) {
  TIdResponseHeaderInfo response;
  response.RawHeaders().SetText(
      "WWW-Authenticate: Negotiate\r\nWWW-Authenticate: Basic realm=\"x\"\r\nProxy-Authenticate: NTLM\r\n"
      "Location: /next\r\nServer: s\r\n");
  response.ProcessHeaders();
  ASSERT_EQ(response.WWWAuthenticate().Count(), 2);
  EXPECT_EQ(response.WWWAuthenticate()[1], "Basic realm=\"x\"");
  ASSERT_EQ(response.ProxyAuthenticate().Count(), 1);
  EXPECT_EQ(response.Location(), "/next");
  EXPECT_EQ(response.Server(), "s");
  response.Clear();
  EXPECT_EQ(response.WWWAuthenticate().Count(), 0);
  EXPECT_EQ(response.Location(), "");
}

TEST(ResponseHeaders, DatesAreReadAsLocalTime) {
  ScopedTimeZone zone("XXX-2");
  TIdResponseHeaderInfo response;
  response.RawHeaders().SetText(
      "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nLast-Modified: Sunday, 06-Nov-94 07:49:37 GMT\r\n");
  response.ProcessHeaders();
  EXPECT_EQ(DateTimeToMSecs(response.Date()), DateTimeToMSecs(EncodeDateTime(1994, 11, 6, 10, 49, 37, 0)));
  EXPECT_EQ(DateTimeToMSecs(response.LastModified()), DateTimeToMSecs(EncodeDateTime(1994, 11, 6, 9, 49, 37, 0)));
}

TEST(ResponseHeaders, MissingDateMeansNow) {
  TIdResponseHeaderInfo response;
  response.ProcessHeaders();
  EXPECT_LT(std::fabs(response.Date() - Now()), 60 * kSecond);
  EXPECT_EQ(response.LastModified(), 0);
  EXPECT_EQ(response.Expires(), 0);
}

TEST(ResponseHeaders, ExpiresRules) {
  TIdResponseHeaderInfo response;
  response.RawHeaders().SetText("Expires: 0\r\n");
  response.ProcessHeaders();
  EXPECT_LT(std::fabs(response.Expires() - Now()), 60 * kSecond);

  response.RawHeaders().SetText("Expires: 3600\r\n");
  response.ProcessHeaders();
  EXPECT_LT(std::fabs(response.Expires() - (Now() + 3600 * kSecond)), 60 * kSecond);

  response.RawHeaders().SetText("Expires: -1\r\n");
  response.ProcessHeaders();
  EXPECT_EQ(response.Expires(), 0);

  response.RawHeaders().SetText("Expires: whenever\r\n");
  const TDateTime before = Now();
  response.ProcessHeaders();
  EXPECT_LT(response.Expires(), Now());
  EXPECT_GT(response.Expires(), before - 60 * kSecond);

  ScopedTimeZone zone("UTC0");
  response.RawHeaders().SetText("Expires: Thu, 01 Dec 1994 16:00:00 GMT\r\n");
  response.ProcessHeaders();
  EXPECT_EQ(DateTimeToMSecs(response.Expires()), DateTimeToMSecs(EncodeDateTime(1994, 12, 1, 16, 0, 0, 0)));
}

TEST(MetaHTTPEquiv, HeadersAndCharsetFromTheHead) {
  const std::string page =
      "<!DOCTYPE html><meta http-equiv=\"Ignored\" content=\"before html\">"
      "<HTML><head>\n"
      "<!-- <meta http-equiv=\"Refresh\" content=\"commented out\"> -->\n"
      "<script>var s = '<meta http-equiv=\"X-Script\" content=\"no\">';</script>\n"
      "<title>A <meta> in the title</title>\n"
      "<link rel=\"stylesheet\" href=\"a.css\">\n"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1252\">\n"
      "<meta http-equiv=Set-Cookie content='id=1; path=/'>\n"
      "<meta charset=\"utf-8\" />\n"
      "</head><body><meta http-equiv=\"X-Body\" content=\"too late\"></body></HTML>";
  TStringStream stream(page);
  stream.SetPosition(stream.Size());
  TIdMetaHTTPEquiv meta;
  meta.ProcessMetaHTTPEquiv(stream);
  EXPECT_EQ(meta.RawHeaders().Text(), "Content-Type: text/html; charset=windows-1252\r\nSet-Cookie: id=1; path=/\r\n");
  EXPECT_EQ(meta.ContentType(), "text/html");
  EXPECT_EQ(meta.CharSet(), "utf-8");
}

TEST(MetaHTTPEquiv, TitleBeforeHeadEndsTheSearch) {
  TStringStream stream("<html><title>t</title><head><meta http-equiv=\"X\" content=\"1\"></head></html>");
  TIdMetaHTTPEquiv meta;
  meta.ProcessMetaHTTPEquiv(stream);
  EXPECT_EQ(meta.RawHeaders().Count(), 0);
}

TEST(ProxyConnectionInfo, ChangingServerOrPortDropsTheAuthentication) {
  TIdProxyConnectionInfo proxy;
  proxy.SetProxyServer("proxy");
  proxy.SetProxyPort(3128);
  proxy.SetAuthentication(std::make_unique<TIdBasicAuthentication>());
  proxy.SetProxyServer("PROXY");
  EXPECT_NE(proxy.Authentication(), nullptr);
  proxy.SetProxyPort(3128);
  EXPECT_NE(proxy.Authentication(), nullptr);
  proxy.SetProxyPort(8080);
  EXPECT_EQ(proxy.Authentication(), nullptr);
  proxy.SetAuthentication(std::make_unique<TIdBasicAuthentication>());
  proxy.SetProxyServer("other");
  EXPECT_EQ(proxy.Authentication(), nullptr);
}

TEST(ProxyConnectionInfo, BasicByDefaultWritesProxyAuthorization) {
  TIdProxyConnectionInfo proxy;
  proxy.SetProxyUsername("Aladdin");
  proxy.SetProxyPassword("open sesame");
  TIdHeaderList headers(QuoteHTTP);
  proxy.SetHeaders(headers);
  EXPECT_EQ(headers.Count(), 0);
  proxy.SetBasicAuthentication(true);
  proxy.SetHeaders(headers);
  EXPECT_EQ(headers.Values("Proxy-Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_NE(proxy.Authentication(), nullptr);
}

TEST(ProxyConnectionInfo, ClearAndAssign) {
  TIdProxyConnectionInfo proxy;
  proxy.SetProxyServer("p");
  proxy.SetProxyPort(1);
  proxy.SetProxyUsername("u");
  proxy.SetProxyPassword("pw");
  proxy.SetBasicAuthentication(true);
  TIdProxyConnectionInfo copy;
  copy.Assign(proxy);
  EXPECT_EQ(copy.ProxyServer(), "p");
  EXPECT_EQ(copy.ProxyPort(), 1);
  EXPECT_EQ(copy.ProxyPassword(), "pw");
  EXPECT_TRUE(copy.BasicAuthentication());
  proxy.Clear();
  EXPECT_EQ(proxy.ProxyServer(), "");
  EXPECT_EQ(proxy.ProxyPort(), 0);
  EXPECT_EQ(proxy.ProxyUsername(), "");
}

}  // namespace
}  // namespace qtx
