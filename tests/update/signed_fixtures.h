// Throw-away keys of the tests (tests/fixtures/update): two of the team's,
// one of somebody else; signatures of "tavelin-update-v1\n9.1.0\n" + SHA made with
//   printf 'tavelin-update-v1\n%s\n%s' 9.1.0 SHA | openssl dgst -sha256 -sign KEY.pem | base64 -w0
#pragma once

#include <string>

#include "common/base64.h"
#include "test_support.h"

namespace tavelin::update::fixtures {

inline const char* const SHA = "3f1a2b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f7081";
inline const char* const BY_TEAM_1 =
    "MEUCIAu3Up4/5+N+EY5TwCV7JhaGzTksfXS1huNW/+zsWf9fAiEAuCtMwJxWH1EJGyQaE3KtCejZZ0xjKR0napBj4q/EcDk=";
inline const char* const BY_TEAM_2 =
    "MEUCIHjq4kuHgdhGIG7sZ1JkC1W//urnI9FyAwc8ZNImsdGKAiEAziH4thbmJ2vz2a/ci1RqJ9DemKGgC1khwTDLHOoD0wQ=";
inline const char* const BY_OTHER =
    "MEUCIDQQ1XAhVL2H/CHoMwzXqDMwIDo3iE6GITTMtkLAT15bAiEAmtF1hWmWibfbPuqYaTCeAeWDoOov2C5AgiVTELmdZnY=";

// The point (x then y) of a PEM public key of the fixtures.
inline std::string point_of(const char* name) {
    std::string pem =
        testing_support::read_text(testing_support::fixtures_dir() / "update" / (std::string(name) + ".pub"));
    std::string body;
    std::size_t start = pem.find('\n') + 1, end = pem.find("-----END");
    for (char c : pem.substr(start, end - start))
        if (c != '\n' && c != '\r') body.push_back(c);
    std::string der = common::base64_decode(body).value_or("");
    return der.size() == 91 ? der.substr(27) : "";
}

}  // namespace tavelin::update::fixtures
