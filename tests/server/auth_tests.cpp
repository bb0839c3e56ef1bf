// Sign-in, sessions, email codes and registration.
#include "kivd_api.h"

#include <gtest/gtest.h>

#include <regex>
#include <vector>

using namespace kivd_test;

namespace {

// Tests sign-in, sessions, email codes and registration against one server process that the whole
// suite shares. The suite set-up starts it before the first test and the tear-down deletes it
// after the last, so accounts made by one test are still there for the next, and each test picks
// usernames and addresses of its own. A test talks to the server through its own Api. Where an
// address must be verified, it reads the code from the server's outbox, trades code and challenge
// id for a verification token, and spends that token on a registration.
class AuthTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new KIVServerProcess(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  static KIVServerProcess* server;
};
KIVServerProcess* AuthTest::server = nullptr;

// Requests a code, verifies it and returns the verification token.
std::string verified_email(KIVServerProcess& server, const std::string& email) {
  Api api(server);
  Reply challenge = api.post("/v1/auth/otp/email/request", {{"email", email}});
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function that returns
  // a string cannot do. A failure is recorded here and the helper goes on.
  EXPECT_EQ(challenge.status, 200) << challenge.raw;
  Reply verified =
      api.post("/v1/auth/otp/email/verify", {{"challenge_id", challenge.body["challenge_id"]},
                                             {"email", email},
                                             {"code", server.lastCode(email)}});
  EXPECT_EQ(verified.status, 200) << verified.raw;
  // A reply object without the token gives an empty string instead of an exception, so the
  // caller's own checks still run.
  return verified.body.value("verification_token", "");
}

// A body that registers successfully when name, address and token fit. The display name carries
// outer spaces on purpose, so that the registration test can see them trimmed.
// RegistrationRefusals starts from this body and spoils one field at a time.
Json register_body(const std::string& username, const std::string& email,
                   const std::string& token) {
  return {{"username", username},         {"email", email},
          {"password", "Correct!horse1"}, {"display_name", " Name with spaces "},
          {"preferred_language", "de"},   {"verification_token", token}};
}

}  // namespace

TEST_F(AuthTest, CapabilitiesDeclareEmailVerification) {
  Reply reply = Api(*server).get("/v1/auth/capabilities");
  EXPECT_EQ(reply.status, 200);
  // The whole object is compared, so an extra key fails the test just as a missing one does.
  EXPECT_EQ(reply.body,
            Json::parse(R"({"email_verification":{"required":true,"configured":true}})"));
}

TEST_F(AuthTest, RegistrationSignsInAndAccountCanSignInByEveryIdentifier) {
  Api api(*server);
  // The address is normalised: trimmed and lower-cased.
  Reply challenge =
      api.post("/v1/auth/otp/email/request", {{"email", "  New.Person@Example.TEST\n"}});
  ASSERT_EQ(challenge.status, 200) << challenge.raw;
  // regex_match must match the whole string: 2030-01-02T03:04:05.678Z passes, the same time
  // without its three decimals does not.
  EXPECT_TRUE(std::regex_match(challenge.body["expires_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
  // The newest mail is the one just requested, because the tests send their requests to this
  // server one after another.
  const Json mail = server->outbox().back();
  EXPECT_EQ(mail["to"], "new.person@example.test");
  EXPECT_EQ(mail["challenge_id"], challenge.body["challenge_id"]);
  EXPECT_TRUE(std::regex_match(mail["code"].get<std::string>(), std::regex(R"(\d{6})")));
  for (const char* key : {"subject", "sent_at"}) EXPECT_TRUE(mail.contains(key)) << key;

  Reply verified =
      api.post("/v1/auth/otp/email/verify", {{"challenge_id", challenge.body["challenge_id"]},
                                             {"email", "new.person@example.test"},
                                             {"code", mail["code"]}});
  ASSERT_EQ(verified.status, 200) << verified.raw;
  EXPECT_EQ(verified.body["verified"], true);

  // The address is spelled with capitals again, while the code was verified for the lower-case
  // form. Registration has to normalise it before comparing it with the verification.
  Reply session = api.post(
      "/v1/auth/register",
      register_body("new_person", "New.Person@example.test", verified.body["verification_token"]));
  ASSERT_EQ(session.status, 201) << session.raw;
  const Json account = session.body["account"];
  EXPECT_EQ(account["username"], "new_person");
  EXPECT_EQ(account["kiv_id"], "new_person");
  EXPECT_EQ(account["email"], "new.person@example.test");
  EXPECT_EQ(account["display_name"], "Name with spaces");  // stored as validated: trimmed
  EXPECT_EQ(account["preferred_language"], "de");
  EXPECT_TRUE(session.body["expires_at"].is_string());

  Reply me = api.get("/v1/auth/me", session.body["token"]);
  EXPECT_EQ(me.status, 200);
  // The account from registration is the reference: /me here and each sign-in below must return
  // exactly the same object.
  EXPECT_EQ(me.body, account);

  // The name as registered, in capitals, with a leading @, and the address in mixed case. Sign-in
  // is more lenient than registration, which refuses a username with a capital letter.
  for (const char* identifier :
       {"new_person", "NEW_PERSON", "@new_person", "New.Person@EXAMPLE.test"}) {
    Reply signed_in =
        api.post("/v1/auth/sign-in", {{"identifier", identifier}, {"password", "Correct!horse1"}});
    EXPECT_EQ(signed_in.status, 200) << identifier << " " << signed_in.raw;
    EXPECT_EQ(signed_in.body["account"], account) << identifier;
  }

  // The verification token is spent.
  Reply again =
      api.post("/v1/auth/register", register_body("other_person", "new.person@example.test",
                                                  verified.body["verification_token"]));
  // The username is free but the address now has an account, and the reply is still
  // verification_invalid and not email_taken: the spent token is what decides.
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.body["error"], "verification_invalid");
}

TEST_F(AuthTest, WrongPasswordAndUnknownUserAreRefusedAlike) {
  register_user(*server, "pw_owner", "Right!password1");
  Api api(*server);
  // The first name has an account, the second has none. Status and error must be equal for both,
  // so that a reply does not tell whether a name exists.
  for (const char* identifier : {"pw_owner", "nobody_here"}) {
    Reply reply =
        api.post("/v1/auth/sign-in", {{"identifier", identifier}, {"password", "Wrong!password1"}});
    EXPECT_EQ(reply.status, 401) << identifier;
    EXPECT_EQ(reply.body["error"], "invalid_credentials");
  }
}

TEST_F(AuthTest, LogoutRevokesOnlyThatToken) {
  Session first = register_user(*server, "logout_user");
  Api api(*server);
  // A second session for the same account, opened with the password that register_user gives when
  // the caller passes none. If that default changes, this line must follow.
  Reply second =
      api.post("/v1/auth/sign-in", {{"identifier", "logout_user"}, {"password", "Secret!pass12"}});
  ASSERT_EQ(second.status, 200);

  Reply out = api.post("/v1/auth/logout", Json::object(), first.token);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, Json::object());
  EXPECT_EQ(api.get("/v1/auth/me", first.token).status, 401);
  // The token no longer authenticates, so a second logout is refused with 401 and does not count
  // as a harmless repeat.
  EXPECT_EQ(api.post("/v1/auth/logout", Json::object(), first.token).status, 401);
  EXPECT_EQ(api.get("/v1/auth/me", second.body["token"]).status, 200);
}

TEST_F(AuthTest, CodeChecks) {
  Api api(*server);
  const std::string email = "codes@example.test";
  Reply challenge = api.post("/v1/auth/otp/email/request", {{"email", email}});
  ASSERT_EQ(challenge.status, 200);
  const std::string code = server->lastCode(email);
  // A guess that is sure to differ from the real code: normally 000000, but 000001 in the case
  // that the server drew 000000 itself.
  const std::string wrong = code == "000000" ? "000001" : "000000";
  struct Case {
    const char* name;
    Json body;
  };
  // Each row spoils one of the three values and keeps the other two right, so the refusal can only
  // come from that value.
  const Case refusals[] = {
      {"wrong code",
       {{"challenge_id", challenge.body["challenge_id"]}, {"email", email}, {"code", wrong}}},
      {"other email",
       {{"challenge_id", challenge.body["challenge_id"]},
        {"email", "x@example.test"},
        {"code", code}}},
      {"unknown challenge", {{"challenge_id", "ch_unknown"}, {"email", email}, {"code", code}}},
  };
  // The refusals run before the successful verification, since that uses the code up. Two of them
  // name the real challenge, so the success that follows also shows that two failed tries do not
  // cancel it.
  for (const auto& refusal : refusals) {
    Reply reply = api.post("/v1/auth/otp/email/verify", refusal.body);
    EXPECT_EQ(reply.status, 400) << refusal.name;
    EXPECT_EQ(reply.body["error"], "otp_invalid") << refusal.name;
  }
  Reply ok = api.post(
      "/v1/auth/otp/email/verify",
      {{"challenge_id", challenge.body["challenge_id"]}, {"email", email}, {"code", code}});
  EXPECT_EQ(ok.status, 200);
  // A code verifies once.
  Reply twice = api.post(
      "/v1/auth/otp/email/verify",
      {{"challenge_id", challenge.body["challenge_id"]}, {"email", email}, {"code", code}});
  EXPECT_EQ(twice.body["error"], "otp_invalid");

  EXPECT_EQ(api.post("/v1/auth/otp/email/request", {{"email", "not-an-address"}}).body["error"],
            "invalid_email");
}

// Tokens are reused on purpose throughout this test: a refused registration must leave its
// verification unspent.
TEST_F(AuthTest, RegistrationRefusals) {
  register_user(*server, "taken_name");
  Api api(*server);

  // The verification must belong to the address being registered.
  const std::string other_token = verified_email(*server, "someone@example.test");
  Reply mismatch =
      api.post("/v1/auth/register", register_body("fresh_name", "else@example.test", other_token));
  EXPECT_EQ(mismatch.status, 400);
  EXPECT_EQ(mismatch.body["error"], "verification_invalid");

  // The token now comes with the address it belongs to, so only the name is wrong. Had the
  // mismatch above spent the token, this would answer verification_invalid instead of
  // username_taken.
  Reply name_taken = api.post("/v1/auth/register",
                              register_body("taken_name", "someone@example.test", other_token));
  EXPECT_EQ(name_taken.status, 409);
  EXPECT_EQ(name_taken.body["error"], "username_taken");

  // This is the address that register_user gave to the account taken_name. A code can still be
  // requested and verified for it; the conflict only shows at registration, and there in spite of
  // the capitals.
  const std::string own_token = verified_email(*server, "taken_name@example.test");
  Reply email_taken = api.post("/v1/auth/register",
                               register_body("fresh_name", "TAKEN_NAME@example.test", own_token));
  EXPECT_EQ(email_taken.status, 409);
  EXPECT_EQ(email_taken.body["error"], "email_taken");

  struct Case {
    const char* field;
    Json value;
    const char* error;
  };
  // One field, its bad value and the expected error in each row. A value of the wrong JSON type,
  // like the number 42 as an address, gives the general invalid_request and not an error of that
  // field.
  const Case invalid[] = {
      {"username", "Capital", "invalid_username"},
      {"username", "abc", "invalid_username"},
      {"password", "Short!1a", "invalid_password"},
      {"password", std::string(129, 'a'), "invalid_password"},
      {"display_name", "   ", "invalid_display_name"},
      {"preferred_language", "", "invalid_language"},
      {"email", 42, "invalid_request"},
  };
  for (const auto& c : invalid) {
    // Built anew for each row, so that a bad value does not carry over into the next one.
    Json body = register_body("valid_name", "someone@example.test", other_token);
    body[c.field] = c.value;
    Reply reply = api.post("/v1/auth/register", body);
    EXPECT_EQ(reply.status, 400) << c.field << " " << c.value;
    EXPECT_EQ(reply.body["error"], c.error) << c.field << " " << c.value;
  }
}

// Registrations sent at the same moment, as to two servers sharing one database: the unique
// name and the one-time verification decide, never the order of a check and a write.
TEST_F(AuthTest, SimultaneousRegistrationsMakeOneAccount) {
  // With same_name, two addresses with a verification each compete for one username. Without it,
  // one address and its single token are sent with two different usernames.
  struct Case {
    const char* what;
    bool same_name;  // else the same verification twice
    int second_status;
    const char* second_error;
  };
  const Case cases[] = {
      {"one name, two addresses", true, 409, "username_taken"},
      {"one verification, two names", false, 400, "verification_invalid"},
  };
  // Counts on across both cases, 0 to 4 for the first and 5 to 9 for the second, so no name or
  // address comes back. Each case is repeated because the two requests interleave differently from
  // run to run.
  int round = 0;
  for (const auto& c : cases) {
    for (int repeat = 0; repeat < 5; ++repeat, ++round) {
      const std::string tag = std::to_string(round);
      const std::string first_email = "race_a" + tag + "@example.test";
      const std::string first_token = verified_email(*server, first_email);
      const std::string second_email = c.same_name ? "race_b" + tag + "@example.test" : first_email;
      const std::string second_token =
          c.same_name ? verified_email(*server, second_email) : first_token;
      Api clients[2] = {Api(*server), Api(*server)};
      // One request from each client first shows that both reach the server before the race
      // begins.
      for (auto& client : clients) ASSERT_EQ(client.get("/v1/auth/capabilities").status, 200);
      const std::vector<Reply> replies =
          post_at_once({&clients[0], &clients[1]}, "/v1/auth/register",
                       {register_body("race_" + tag, first_email, first_token),
                        register_body(c.same_name ? "race_" + tag : "race_other_" + tag,
                                      second_email, second_token)});
      // Either request may win. If neither got 201, index 1 is taken and the check for 201 below
      // fails; if both did, index 0 is taken and the loser's status check fails.
      const int winner = replies[0].status == 201 ? 0 : 1;
      const Reply& loser = replies[1 - winner];
      EXPECT_EQ(replies[winner].status, 201) << c.what << ": " << replies[winner].raw;
      EXPECT_EQ(loser.status, c.second_status) << c.what << ": " << loser.raw;
      EXPECT_EQ(loser.body["error"], c.second_error) << c.what;
    }
  }
}

TEST_F(AuthTest, EndpointsNeedAValidToken) {
  Api api(*server);
  // This test creates no conversation or post, yet expects 401 for paths that name one: the token
  // is checked before the id is looked up.
  const char* gets[] = {"/v1/auth/me",
                        "/v1/identity/users/demo",
                        "/v1/communication/contacts",
                        "/v1/communication/conversations",
                        "/v1/communication/conversations/c_1/messages",
                        "/v1/social/live/feed?mode=latest&q=",
                        "/v1/social/plus/feed?mode=saved&q=",
                        "/v1/social/posts/p_1/comments",
                        "/v1/events"};
  const char* posts[] = {"/v1/auth/logout",
                         "/v1/communication/contacts",
                         "/v1/communication/conversations",
                         "/v1/communication/conversations/c_1/messages",
                         "/v1/social/live/posts",
                         "/v1/social/plus/posts",
                         "/v1/social/posts/p_1/like",
                         "/v1/social/posts/p_1/unsave",
                         "/v1/social/posts/p_1/comments"};
  // A token that was in use (the server has it at hand) and was then signed out.
  const std::string signed_out = register_user(*server, "signed_out").token;
  // This must succeed before the logout, or the 401s below would not show that signing out caused
  // them.
  ASSERT_EQ(api.get("/v1/auth/me", signed_out).status, 200);
  ASSERT_EQ(api.post("/v1/auth/logout", Json::object(), signed_out).status, 200);
  // No token, a malformed one and a revoked one, each on 9 GET and 9 POST paths: 54 requests in
  // all.
  for (const std::string& token : {std::string(), std::string("not-a-token"), signed_out}) {
    for (const char* path : gets) {
      Reply reply = api.get(path, token);
      EXPECT_EQ(reply.status, 401) << "GET " << path;
      EXPECT_EQ(reply.body["error"], "unauthorized") << "GET " << path;
    }
    for (const char* path : posts) {
      // An empty object lacks fields that several of these endpoints need, so a 400 here would
      // mean that the body was checked before the token.
      Reply reply = api.post(path, Json::object(), token);
      EXPECT_EQ(reply.status, 401) << "POST " << path;
      EXPECT_EQ(reply.body["error"], "unauthorized") << "POST " << path;
    }
  }
}

TEST_F(AuthTest, ErrorRepliesAreJsonObjects) {
  Api api(*server);
  Reply unknown = api.get("/v1/no/such/path");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, Json::parse(R"({"error":"not_found"})"));

  // Sent as raw text, since a Json value could not hold malformed input.
  Reply not_json = api.post_raw("/v1/auth/sign-in", "{not json");
  EXPECT_EQ(not_json.status, 400);
  EXPECT_EQ(not_json.body["error"], "invalid_json");

  // Well-formed JSON with a number where a string belongs: this passes the parser, so the error is
  // invalid_request and not invalid_json.
  Reply wrong_type = api.post("/v1/auth/sign-in", {{"identifier", 1}, {"password", "x"}});
  EXPECT_EQ(wrong_type.status, 400);
  EXPECT_EQ(wrong_type.body["error"], "invalid_request");
}
