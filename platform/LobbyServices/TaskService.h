#pragma once
// The task service ("hallTaskRemind"):
//
//   GET  /api/hallTaskRemind   the tasks of the user the login cookie names:
//                              {"status":200,"data":[{taskId,title,prizeInfo,
//                              source,gameId,serverId,pid,status}, ...]};
//                              {"status":401,..} without a valid cookie
//   POST /api/test/tasks       test seam: replaces one user's tasks in memory
//
// Tasks come from <data>/task/tasks.json (read on every request) unless a
// test replaced them. See README.md for the formats.
#include <string>

namespace httplib {
class Server;
}

namespace lobby {

void RegisterTaskService(httplib::Server& server, const std::string& data_dir);

}  // namespace lobby
