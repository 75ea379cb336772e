#include "transcripts/secrets.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "transcripts/reader.h"

namespace tavelin::transcripts {
namespace {

constexpr const char* M = "[secret masqué]";

std::string masked(std::string text, std::size_t* count = nullptr) {
    std::size_t n = mask_secrets(text);
    if (count) *count = n;
    return text;
}

std::string with_mask(std::string_view before, std::string_view after) {
    return std::string(before) + M + std::string(after);
}

// Keys that look like the real ones, written in pieces so that no scanner of
// the repository takes this file for a leak.
const std::string k_openai = "sk-" + std::string("proj-") + "Ab3dEf6hIj9kLm2nOp5qRs8tUv";
const std::string k_anthropic = "sk-" + std::string("ant-api03-") + "Xy7Zq2Wv9Ut4Sr1Qp8On5Ml3Kj6Ih0GfEdCbA";
const std::string k_github = "gh" + std::string("p_") + "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8";
const std::string k_github_pat = "github" + std::string("_pat_") + "11ABCDEFG0123456789_abcdefghij";
const std::string k_aws = "AKIA" + std::string("IOSFODNN7EXAMPL3");
const std::string k_slack = "xox" + std::string("b-") + "1234567890-abcdefABCDEF";
const std::string k_google = "AIza" + std::string("SyD-1234567890abcdefghijklmnopqrstu");
const std::string k_stripe = "sk_" + std::string("live_") + "4eC39HqLyjWDarjtT1zdp7dc";
const std::string k_gitlab = "glpat" + std::string("-") + "xYz12345678901234567";
const std::string k_jwt = "eyJ" + std::string("hbGciOiJIUzI1NiJ9") + ".eyJ" + "zdWIiOiIxMjM0NTY3ODkwIn0" + "." +
                          "dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";
const std::string k_yescrypt = "$" + std::string("y$j9T$") + "F5Jx5fExrKuPp53xLKQ..1$X3DX6M94c7o.9agCG9G317fhZg9SqC.5i5rd.RhAtQ7";
const std::string k_bcrypt = "$" + std::string("2y$10$") + "N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy";
const std::string k_npm = "npm" + std::string("_") + "aB3dEf6hIj9kLm2nOp5qRs8tUv1wXy4zA7bC";
const std::string k_webhook = "https://hooks.slack.com/" + std::string("services/") + "T0000/B0000/XXXXabcd1234";
const std::string k_sha512_rounds = "$" + std::string("6$rounds=5000$") + "usesomesillystri$D4IrlXatmP7rx3P3InaxBeoomnAihCKRVQP22JZ6EY47Wc6BkroIuUUBOov1i.S5KPgErtP/EN5mcO.ChWQW21";
const std::string k_argon = "$" + std::string("argon2id$") + "v=19$m=65536,t=3,p=4$c2FsdHNhbHQ$aGFzaGhhc2g";

// Each rule, its boundaries and its exceptions: what is masked, and what
// looks like it and stays.
TEST(MaskSecrets, EachRule) {
    struct row {
        std::string in, out;
    };
    const std::string pem_body = "MIIEowIBAAKCAQEA0Z3VS5JJcds3xfn/ygWyF8PbnGy0AHB7MhgwMbRvI0MBZhpI\nabc\n";
    for (const auto& r : std::vector<row>{
             // 1. private key blocks, whole; without an end, to the end of the text
             {"a\n-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBGXabc\n-----END PGP PRIVATE KEY BLOCK-----\nb",
              with_mask("a\n", "\nb")},
             {"-----BEGIN PGP PUBLIC KEY BLOCK-----\nmQINBGX\n-----END PGP PUBLIC KEY BLOCK-----",
              "-----BEGIN PGP PUBLIC KEY BLOCK-----\nmQINBGX\n-----END PGP PUBLIC KEY BLOCK-----"},
             {"avant\n-----BEGIN RSA PRIVATE KEY-----\n" + pem_body + "-----END RSA PRIVATE KEY-----\napres",
              with_mask("avant\n", "\napres")},
             {"-----BEGIN OPENSSH PRIVATE KEY-----\n" + pem_body + "-----END CERTIFICATE-----\nfin", M},
             {"x -----BEGIN PRIVATE KEY-----\n" + pem_body, with_mask("x ", "")},
             {"-----BEGIN PUBLIC KEY-----\nMIIBIjAN\n-----END PUBLIC KEY-----", "-----BEGIN PUBLIC KEY-----\nMIIBIjAN\n-----END PUBLIC KEY-----"},
             {"-----BEGIN private key-----\nabc", "-----BEGIN private key-----\nabc"},
             // 2. keys with a known prefix, at a boundary, their runs whole
             {"OPENAI_API_KEY " + k_openai + " suite", with_mask("OPENAI_API_KEY ", " suite")},
             {"cle=" + k_anthropic + ".", with_mask("cle=", ".")},
             {"\"" + k_github + "\"", with_mask("\"", "\"")},
             {k_github_pat, M},
             {"id " + k_aws + " fin", with_mask("id ", " fin")},
             {"id " + k_aws + "Z fin", "id " + k_aws + "Z fin"},  // 17: not an access key id
             {"id " + k_aws + "x fin", "id " + k_aws + "x fin"},  // followed by a letter
             {"id X" + k_aws, "id X" + k_aws},                   // preceded by one
             {k_slack, M},
             {"key=" + k_google, with_mask("key=", "")},
             {k_stripe + "!", with_mask("", "!")},
             {k_gitlab, M},
             {"Cookie jwt " + k_jwt + " ok", with_mask("Cookie jwt ", " ok")},
             {"sk-learn-compatible-estimators", "sk-learn-compatible-estimators"},  // no digit, no capital
             {"ask-" + k_openai.substr(3), "ask-" + k_openai.substr(3)},              // not at a boundary
             {"my_" + k_openai, "my_" + k_openai},
             {"sk-Ab3dEf6hIj9kLm2nOp5", "sk-Ab3dEf6hIj9kLm2nOp5"},  // 19 after the prefix
             {"eyJhbGciOiJIUzI1NiJ9.payload.sig", "eyJhbGciOiJIUzI1NiJ9.payload.sig"},
             {"//registry.npmjs.org/:_authToken " + k_npm, with_mask("//registry.npmjs.org/:_authToken ", "")},
             {"x" + k_npm, "x" + k_npm},                    // not at a boundary
             {k_npm + "7", k_npm + "7"},                    // 37
             {"npm_config_cache=/tmp/npm", "npm_config_cache=/tmp/npm"},
             {"curl -X POST " + k_webhook + " -d x", with_mask("curl -X POST ", " -d x")},
             {"https://hooks.slack.com/services/", "https://hooks.slack.com/services/"},
             {"https://hooks.slack.com/other/T0", "https://hooks.slack.com/other/T0"},
             // 3. password hashes
             {"Password: " + k_yescrypt, with_mask("Password: ", "")},
             {"hash " + k_bcrypt + " ok", with_mask("hash ", " ok")},
             {k_argon + " fin", with_mask("", " fin")},
             {"prix $5$ et $6$ pour deux", "prix $5$ et $6$ pour deux"},
             {"$1$abcdefghijklmnopqrstuvwxyz", "$1$abcdefghijklmnopqrstuvwxyz"},  // not one of the forms
             {"root:" + k_sha512_rounds + ":19000:0", with_mask("root:", ":19000:0")},
             // 4. passwords in URLs
             {"postgresql://app:S3cr3t-pw@db:5432/app", with_mask("postgresql://app:", "@db:5432/app")},
             {"redis+tls://:motdepasse@cache", with_mask("redis+tls://:", "@cache")},  // no user
             {"mongodb://admin:p@ss:w0rd@db.local:27017/x", with_mask("mongodb://admin:", "@db.local:27017/x")},
             {"ftp://u:a@b@c d@e", with_mask("ftp://u:", "@c d@e")},  // to the last "@" before white space
             {"mysql://root:Pa$$w0rd@db/app", with_mask("mysql://root:", "@db/app")},
             {"https://user:@host", "https://user:@host"},
             {"https://git@github.com/o/r.git", "https://git@github.com/o/r.git"},  // a user, no password
             {"postgres://app:%DB_PW%@db/x", "postgres://app:%DB_PW%@db/x"},
             {"postgres://app:$(cat pw)@db", "postgres://app:$(cat pw)@db"},
             {"postgres://{{user}}:{{pw}}@db", "postgres://{{user}}:{{pw}}@db"},
             {"http://host:8080/a@b", "http://host:8080/a@b"},
             {"https://user@host/x:y@z", "https://user@host/x:y@z"},
             {"postgresql://${POSTGRES_USER:-postgres}:${POSTGRES_PASSWORD}@db/app",
              "postgresql://${POSTGRES_USER:-postgres}:${POSTGRES_PASSWORD}@db/app"},
             {"git clone https://oauth2:abc:def@gitlab.example.org/x", with_mask("git clone https://oauth2:", "@gitlab.example.org/x")},
             {"1http://u:p@h", "1http://u:p@h"},
             // 5. bearer tokens
             {"-H 'Authorization: Bearer abcdefghij0123456789.xyz==' -d", with_mask("-H 'Authorization: Bearer ", "' -d")},
             {"Bearer\tabcdefghij0123456789", with_mask("Bearer\t", "")},
             {"Bearer court", "Bearer court"},
             {"xBearer abcdefghij0123456789", "xBearer abcdefghij0123456789"},
             {"Bearer" + std::string(25, 'a'), "Bearer" + std::string(25, 'a')},
             {"authorization: bearer abcdefghij0123456789", with_mask("authorization: bearer ", "")},
             {"BEARER abcdefghij0123456789", with_mask("BEARER ", "")},
             {"unbearer abcdefghij0123456789", "unbearer abcdefghij0123456789"},
             // 6. authorization headers
             {"Authorization: Basic dXNlcjpwYXNzd29yZA==\n", with_mask("Authorization: Basic ", "\n")},
             {"proxy-authorization :\tDigest 0123456789abcdef", with_mask("proxy-authorization :\tDigest ", "")},
             {"PROXY-AUTHORIZATION: Token 0123456789abcdef", with_mask("PROXY-AUTHORIZATION: Token ", "")},
             {"authorization: Bot MTk4NjIyNDgzNDcxOTI1MjQ4", with_mask("authorization: Bot ", "")},
             {"x-authorization: Basic dXNlcjpwYXNzd29yZA==", "x-authorization: Basic dXNlcjpwYXNzd29yZA=="},
             {"Authorization: Basic court", "Authorization: Basic court"},
             {"Authorization: Negotiate 0123456789abcdef", "Authorization: Negotiate 0123456789abcdef"},
             {"{\"Authorization\": \"Basic dXNlcjpwYXNzd29yZA==\"}", with_mask("{\"Authorization\": \"Basic ", "\"}")},
             {"{'authorization':'Token 0123456789abcdef'}", with_mask("{'authorization':'Token ", "'}")},
             {"Authorization: Basic [secret masqué]xyz", "Authorization: Basic [secret masqué]xyz"},
             // 7. cookies
             {"Cookie: session=9f8e7d6c5b4a; theme=dark\nnext", with_mask("Cookie: ", "\nnext")},
             {"-H \"set-cookie: sid=abc123def456\" x", with_mask("-H \"set-cookie: ", "\" x")},
             {"cookie: theme=dark; lang=fr", "cookie: theme=dark; lang=fr"},  // no digit
             {"cookie: 1234567890", "cookie: 1234567890"},                    // no "="
             {"fortune-cookie: a=12345678", "fortune-cookie: a=12345678"},
             {"headers = {'Cookie': 'sid=abc123def456'}", with_mask("headers = {'Cookie': '", "'}")},
             {"{\"cookie\": \"sid=[secret masqué]; n=1\"}", "{\"cookie\": \"sid=[secret masqué]; n=1\"}"},
             // 8. token headers
             {"X-Api-Key: 8f14e45fceea167a", with_mask("X-Api-Key: ", "")},
             {"x-session-id:\tabcd1234efgh", with_mask("x-session-id:\t", "")},
             {"x-session-id:\"abcd1234efgh\"", with_mask("x-session-id:\"", "\"")},  // quoted, as in JSON
             {"{\"X-Api-Key\": \"8f14e45fceea167a\"}", with_mask("{\"X-Api-Key\": \"", "\"}")},
             {"X-Auth-Token : tok_98765432", with_mask("X-Auth-Token : ", "")},
             {"X-Request-Id: 8f14e45fceea167a", "X-Request-Id: 8f14e45fceea167a"},
             {"X-Api-Key: abcdefghijkl", "X-Api-Key: abcdefghijkl"},  // no digit
             {"my-x-api-key: 8f14e45fceea167a", with_mask("my-x-api-key: ", "")},  // by the setting's rule
             // 9. secret-named settings
             {"DB_PASSWORD=S3cret!99\nDB_HOST=localhost", with_mask("DB_PASSWORD=", "\nDB_HOST=localhost")},
             {"\"api_key\": \"a1b2c3d4e5f6\",", with_mask("\"api_key\": \"", "\",")},
             {"client_secret = 'Zm9vYmFyYmF6cXV4'", with_mask("client_secret = '", "'")},
             {"accessToken: abcdefghijklmnopqrstuvwx", with_mask("accessToken: ", "")},  // 20 characters or more
             {"x-api-key=abc#defgh", with_mask("x-api-key=", "")},
             {"password = ${DB_PASS}", "password = ${DB_PASS}"},
             {"api_key=your_api_key_here", "api_key=your_api_key_here"},
             {"token: responsibility", "token: responsibility"},
             {"max_tokens: 100000", "max_tokens: 100000"},
             {"password: <mot de passe>", "password: <mot de passe>"},
             {"PASSWORD=changeme123", "PASSWORD=changeme123"},
             {"password=********", "password=********"},
             {"password=aaaaaaaaaa", "password=aaaaaaaaaa"},
             {"password=Example123 password=VOTRE_mdp1", "password=Example123 password=VOTRE_mdp1"},
             {"secret: court1", "secret: court1"},                         // under 8 characters
             {"{password}: hunter2hunter2", "{password}: hunter2hunter2"},  // a reference, not a name
             {"https://x.io/?token=abc123def456&a=1", with_mask("https://x.io/?token=", "&a=1")},
             // More names, quoted values with spaces, a list of settings.
             {"AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYzq4KEY9", with_mask("AWS_SECRET_ACCESS_KEY=", "")},
             {"SECRET_KEY = 'django-insecure-4f7#k2m9'", with_mask("SECRET_KEY = '", "'")},
             {"AccountName=acme;AccountKey=Zm9vYmFy+YmF6cXV4==;EndpointSuffix=core.windows.net",
              with_mask("AccountName=acme;AccountKey=", ";EndpointSuffix=core.windows.net")},
             {"DB_PWD=S3cret!99", with_mask("DB_PWD=", "")},
             {"MOT_DE_PASSE=Soleil2024", with_mask("MOT_DE_PASSE=", "")},
             {"motdepasse: Soleil2024", with_mask("motdepasse: ", "")},
             {"mdp=Soleil2024", with_mask("mdp=", "")},
             {"mot de passe : Soleil2024!", with_mask("mot de passe : ", "")},
             {"Mot De Passe: Soleil2024!", with_mask("Mot De Passe: ", "")},
             {"password = \"correct horse battery staple\"", with_mask("password = \"", "\"")},
             {"password='S3cret 99' ok", with_mask("password='", "' ok")},
             {"password=\"S3cret!99 sans fin", with_mask("password=\"", " sans fin")},  // no closing quote
             // Over 200 characters between the quotes: as if unquoted, after the first.
             {"password=\"" + std::string(201, 'a') + "1\"", with_mask("password=\"", "\"")},
             {"password=changeme,api_key=a1b2c3d4e5f6", with_mask("password=changeme,api_key=", "")},
             {"password=changeme", "password=changeme"},
             {"token=a1b2c3d4e5f6;path=/", with_mask("token=", ";path=/")},
             {"password=S3cret,99;x", with_mask("password=", "")},  // no name and "=" after the comma
             {"DB_PASSWORD=postgres://app:[secret masqué]@db", "DB_PASSWORD=postgres://app:[secret masqué]@db"},
             {"DB_PASSWORD=${DB_PASSWORD}", "DB_PASSWORD=${DB_PASSWORD}"},
             {"passwd_file: /etc/passwd2", "passwd_file: /etc/passwd2"},
             {"mdpx=Soleil2024", "mdpx=Soleil2024"},
             // A default value in a template is written out: it is masked.
             {"${DB_PASSWORD:-S3cret!99}", with_mask("${DB_PASSWORD:", "")},
             {"${PASSWORD:-S3cret!99}", "${PASSWORD:-S3cret!99}"},
             {"$SECRET=S3cret!99", "$SECRET=S3cret!99"},
             {"MY_$SECRET=S3cret!99", "MY_$SECRET=S3cret!99"},
             {"passwords: abc12345", "passwords: abc12345"},
             // 10. passwords on command lines
             {"curl -u admin:S3cret!99 https://api.example.org", with_mask("curl -u admin:", " https://api.example.org")},
             {"curl --user admin:S3cret!99 x", with_mask("curl --user admin:", " x")},
             {"curl --user=admin:S3cret!99", with_mask("curl --user=admin:", "")},
             {"curl\t-u\tadmin:pw", with_mask("curl\t-u\tadmin:", "")},
             {"git push -u origin main", "git push -u origin main"},
             {"curl -u admin:$API_PW x", "curl -u admin:$API_PW x"},
             {"curl -u admin:${PW} x", "curl -u admin:${PW} x"},
             {"curl -u :token123 x", "curl -u :token123 x"},  // no user
             {"x-u a:b", "x-u a:b"},                          // not after a blank
             {"sshpass -p 'S3cret!99' ssh root@h", with_mask("sshpass -p ", " ssh root@h")},
             {"sshpass  -p\tS3cret ssh h", with_mask("sshpass  -p\t", " ssh h")},
             {"sshpass -p $SSHPASS ssh h", "sshpass -p $SSHPASS ssh h"},
             {"mkdir -p build", "mkdir -p build"},
             {"mysql -u root -pS3cret!99 app", with_mask("mysql -u root -p", " app")},
             {"mysqldump -h db -pS3cret dbname -p2", with_mask("mysqldump -h db -p", " dbname -p2")},
             {"mariadb --host db -p -pS3cret", with_mask("mariadb --host db -p -p", "")},
             {"mysql -u root -p app", "mysql -u root -p app"},
             {"mysql -u root -p%PW% app", "mysql -u root -p%PW% app"},
             {"mkdir -pbuild && ls", "mkdir -pbuild && ls"},  // no database client on the line
             {"mysqlx -pS3cret", "mysqlx -pS3cret"},
             {"mysql\nls -pS3cret", "mysql\nls -pS3cret"},  // another line
             {"requests.get(u, auth=(\"admin\", \"S3cret!99\"))", with_mask("requests.get(u, auth=(\"admin\", \"", "\"))")},
             {"auth=('u','pw')", with_mask("auth=('u','", "')")},
             {"auth=(\"admin\", \"{{ pw }}\")", "auth=(\"admin\", \"{{ pw }}\")"},
             {"oauth=(\"a\", \"b\")", "oauth=(\"a\", \"b\")"},
             {"auth=(user, pw)", "auth=(user, pw)"},
         })
        EXPECT_EQ(masked(r.in), r.out) << r.in;
}

TEST(MaskSecrets, CountsAndOrder) {
    std::size_t n = 0;
    // Two secrets in one text, each masked and counted.
    EXPECT_EQ(masked("export DB_PASSWORD=S3cret!99 && curl -H 'X-Api-Key: 8f14e45fceea167a'", &n),
              with_mask("export DB_PASSWORD=", " && curl -H 'X-Api-Key: ") + M + "'");
    EXPECT_EQ(n, 2u);
    // A hash after a secret-named setting is masked once, by its own rule:
    // the mask left in its place is no secret for the later rule.
    EXPECT_EQ(masked("password=" + k_bcrypt, &n), with_mask("password=", ""));
    EXPECT_EQ(n, 1u);
    // A URL's password, then the same text's setting.
    EXPECT_EQ(masked("DATABASE_URL=postgres://app:S3cretPw9@db/x", &n), with_mask("DATABASE_URL=postgres://app:", "@db/x"));
    EXPECT_EQ(n, 1u);
    // Nothing to mask: the text as it was, nothing counted.
    EXPECT_EQ(masked("Corrige le test de l'API : il échoue depuis hier.", &n), "Corrige le test de l'API : il échoue depuis hier.");
    EXPECT_EQ(n, 0u);
    // Accented text around a secret stays whole.
    EXPECT_EQ(masked("Mot de passe réseau : password=Élan#2024 merci", &n), with_mask("Mot de passe réseau : password=", " merci"));
}

// Long texts: a key deep in a pasted log of 2 MB is found; texts made to
// make a backtracking matcher crawl take linear time (the test would not end
// otherwise).
TEST(MaskSecrets, LongTexts) {
    std::string log;
    while (log.size() < (2u << 20)) log += "2025-03-11 08:00:01 INFO worker-3 GET /api/v1/items?page=4 200 12ms\n";
    std::string with_key = log + "export GITHUB_TOKEN=" + k_github + "\n" + log;
    std::size_t n = 0;
    std::string out = masked(with_key, &n);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(out.find(k_github), std::string::npos);
    EXPECT_EQ(out.size(), with_key.size() - k_github.size() + std::string_view(M).size());
    EXPECT_EQ(masked(log), log);

    for (const std::string& hostile : {
             std::string(1 << 20, ':'), std::string(1 << 20, '='), std::string(1 << 20, '$'),
             [] { std::string s; while (s.size() < (1u << 20)) s += "cookie:"; return s; }(),
             [] { std::string s; while (s.size() < (1u << 20)) s += "x-key:"; return s; }(),
             [] { std::string s; while (s.size() < (1u << 20)) s += "a://"; return s; }(),
             [] { std::string s; while (s.size() < (1u << 20)) s += "-----BEGIN "; return s; }(),
             "-----BEGIN RSA PRIVATE KEY-----" + [] { std::string s; while (s.size() < (1u << 20)) s += "-----END "; return s; }(),
             "sk-" + std::string(1 << 20, 'a'), "eyJ" + std::string(1 << 20, 'a'),
             [] { std::string s; while (s.size() < (1u << 20)) s += "eyJaaaaaaaaaaaa."; return s; }(),
             [] { std::string s; while (s.size() < (1u << 20)) s += "_password="; return s; }(),
             [] { std::string s = "mysql"; while (s.size() < (1u << 20)) s += " -p -pX"; return s; }(),
             [] { std::string s; while (s.size() < (1u << 20)) s += " -u a"; return s; }(),
             "a://b:" + std::string(1 << 20, '@'), "password=\"" + std::string(1 << 20, 'a'),
             [] { std::string s = "password="; while (s.size() < (1u << 20)) s += ",a;b&c"; return s; }(),
             [] { std::string s; while (s.size() < (1u << 20)) s += "password='a "; return s; }(),
             [] { std::string s; while (s.size() < (1u << 20)) s += "bearer "; return s; }(),
             [] { std::string s; while (s.size() < (1u << 20)) s += "auth=(\"a\","; return s; }(),
         }) {
        std::string copy = hostile;
        mask_secrets(copy);  // ends, without a crash
    }
}

// The digest's 280 and the records' 1,500 characters are cut after the
// masking: a secret across either cut leaves no piece of itself.
TEST(MaskSecrets, SecretsAcrossTheCuts) {
    for (std::size_t before : {270u, 1490u}) {
        std::string text = std::string(before, 'a') + " " + k_anthropic + " fin";
        std::string typed = masked(text);
        EXPECT_EQ(typed.find("sk-"), std::string::npos);
        std::string head(common::cp_head(typed, before == 270 ? 280 : 1500));
        EXPECT_EQ(head.find("sk-"), std::string::npos) << before;
        EXPECT_EQ(head.find("ant-api03"), std::string::npos) << before;
    }
}

}  // namespace
}  // namespace tavelin::transcripts
