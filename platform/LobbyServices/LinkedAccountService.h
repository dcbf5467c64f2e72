#pragma once
// The linked-account service (the hall's "urlAccountService", under /user/):
// sub accounts, big accounts and trusts of the user of the login cookie.
//
//   GET /user/listSubsidiaryAccount.do    the user's sub accounts
//   GET /user/listBig.do                  the big accounts the user is a sub account of
//   GET /user/updateSmallAccountAliasName.do  smallPassport= or bigPassport=, aliasName=
//   GET /user/deleteSubsidiaryAccount.do  smallPassport=
//   GET /user/deleteBig.do                bigPassport=, user=
//   GET /user/listTrustee.do              trusts whose trustee is the user
//   GET /user/listEntrust.do              trusts whose entrusting account is the user
//   GET /user/updateAliasName.do          entrustPassport= (or trusteePassport=), game=, server=, aliasName=
//   GET /user/deleteTrust.do              entrustPassport=, trusteePassport=, game=, server=
//   GET /user/addTrust.do                 entrustPassport= (the user), trusteeAccount=, game=, server=
//
// Answers are XML with the root "games" and "success" "true" or "false"
// (with a "message"). Every request is authorised by the login cookie
// ("tzuid" and "username" naming a user of users.json); the "operator"
// field is not trusted. The store comes from <data>/account/linked.json at
// start and lives in memory, so a test's changes last as long as the
// process. Test seams: GET /user/test/requests lists every request seen
// (path, the fields as the service parsed them, the cookie's user, never the
// cookie); GET /user/test/store shows the store. README.md has the formats.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterLinkedAccountService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
