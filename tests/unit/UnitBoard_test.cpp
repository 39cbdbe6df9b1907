/*
 * Checks that BoardAddress joins a farm's protocol, host and port with the board path and the
 * percent-encoded user name. A protocol such as http/1.1 keeps only the part before its slash, and
 * space, &, =, # and bytes above 0x7F become uppercase %XX. An empty host gives an empty address.
 */
#include "UnitBoard.h"

#include "ClientDefine.h"

#include <gtest/gtest.h>

TEST(BoardAddress, FarmBaseWithTheUserPercentEncoded) {
    struct Case {
        const char* protocol;
        const char* host;
        int port;
        const char* user;
        const char* expected;
    };
    const Case cases[] = {
        {"http", "farm.example", 8080, "alice", "http://farm.example:8080/AgentBoard.XGI?cmd=UserLogin&user=alice"},
        {"https", "10.0.0.2", 443, "a b&c=d", "https://10.0.0.2:443/AgentBoard.XGI?cmd=UserLogin&user=a%20b%26c%3Dd"},
        {"http/1.1", "farm", 80, "\xD5\xC5#", "http://farm:80/AgentBoard.XGI?cmd=UserLogin&user=%D5%C5%23"},
        {"http", "", 80, "alice", ""},
    };
    for (const Case& c : cases) {
        TFarm farm;
        farm.FarmProtocol = c.protocol;
        farm.FarmHost = c.host;
        farm.FarmPort = c.port;
        farm.UserName = c.user;
        EXPECT_EQ(BoardAddress(farm), c.expected) << c.user;
    }
}
