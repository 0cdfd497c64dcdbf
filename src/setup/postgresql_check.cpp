/*
 * Checks that PostgreSQL really answers queries by running a shell loop around psql as the
 * postgres user. Silence until the end of the loop becomes a status of its own, which the caller
 * turns into a message saying where to look.
 */
#include "setup/postgresql_check.h"

#include <string>

namespace norvex {
namespace {

constexpr int kNeverAnswered = 1;

}  // namespace

SetupCommand PostgresqlAnswerCheckCommand() {
  // The counter starts at 30 and drops after each failed query; at 0 the script exits before
  // sleeping. That makes at most 30 queries with 29 pauses of one second between them.
  const std::string script =
      "n=" + std::to_string(kPostgresqlAnswerSeconds) +
      "; until psql -X -q -c 'SELECT 1' >/dev/null 2>&1; do n=$((n - 1)); "
      "[ \"$n\" -gt 0 ] || exit " + std::to_string(kNeverAnswered) + "; sleep 1; done";
  SetupCommand check = SuCommand({"-s", "/bin/sh", "-c", script, "postgres"});
  check.answer_statuses = {kNeverAnswered};
  check.description = "PostgreSQL connection check";
  return check;
}

std::string PostgresqlNotRunningMessage() {
  return "The PostgreSQL database server is not running: it did not answer within " +
         std::to_string(kPostgresqlAnswerSeconds) +
         " seconds after its service was enabled. PostgreSQL's own error is in the package "
         "installation output above (on Debian and Ubuntu for example \"could not create "
         "default cluster\", as when /var/lib/postgresql is full), in its log files "
         "(/var/log/postgresql/ on Debian and Ubuntu, the log directory of its data directory "
         "elsewhere) and in \"journalctl -u 'postgresql*'\".";
}

int CheckPostgresqlAnswers(StepIo& io) {
  if (io.Run(PostgresqlAnswerCheckCommand()) == 0) return 0;
  return io.Fail(PostgresqlNotRunningMessage());
}

}  // namespace norvex
