#include "web/HttpRequest.h"

#include <gtest/gtest.h>

namespace {

using web::TokenStanding;

// What a caller's first bytes show of a path token: a part of the token is judged only once half
// of it has come, so fewer digits that happen to match look the same as ones that do not.
TEST(PathTokenStanding, APartOfTheTokenIsJudgedOnlyFromItsHalf)
{
    const QByteArray token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        QByteArray arrived;
        TokenStanding standing;
    };
    const QList<Case> cases{
        {"nothing", "", TokenStanding::Undecided},
        {"a method begun", "GE", TokenStanding::Undecided},
        {"the target begun", "GET /", TokenStanding::Undecided},
        {"a right part of the token", "GET /0123456789", TokenStanding::Undecided},
        {"a wrong part of the token", "GET /abcdefabcd", TokenStanding::Undecided},
        {"all but half the token, right", "GET /" + token.left(31), TokenStanding::Undecided},
        {"half the token, right", "GET /" + token.left(32), TokenStanding::Agreeing},
        {"half the token, its last digit wrong", "GET /" + token.left(31) + "x", TokenStanding::Without},
        {"half the token, its first digit wrong", "GET /x" + token.mid(1, 31), TokenStanding::Without},
        {"all but the slash", "GET /" + token, TokenStanding::Agreeing},
        {"all but the slash, the last digit wrong", "GET /" + token.left(63) + "0", TokenStanding::Without},
        {"the token", "GET /" + token + "/", TokenStanding::With},
        {"the token and a request", "POST /" + token + "/save HTTP/1.1\r\n", TokenStanding::With},
        {"a longer token", "GET /" + token + "0/", TokenStanding::Without},
        {"another token", "GET /" + QByteArray(64, 'a') + "/", TokenStanding::Without},
        {"a target already ended", "GET /heartbeat HTTP/1.1\r\n", TokenStanding::Without},
        {"a line ended early", "GET /ab\r\n", TokenStanding::Without},
        {"no method", QByteArray(17, 'G'), TokenStanding::Without},
        {"a line without a target", "GET\r\n", TokenStanding::Without},
        {"two spaces", "GET  /" + token + "/", TokenStanding::Without},
    };
    for (const Case& c : cases)
        EXPECT_EQ(web::pathTokenStanding(c.arrived, token), c.standing) << c.what;
    EXPECT_EQ(web::pathTokenStanding("GET /" + token + "/", {}), TokenStanding::Undecided) << "no token asked for";
}

}  // namespace
