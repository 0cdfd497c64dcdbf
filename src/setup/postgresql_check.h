#pragma once
// Whether the PostgreSQL server answers once its service is enabled. Debian's postgresql
// package reports a cluster it could not create ("could not create default cluster", a
// full /var/lib/postgresql) and still succeeds, and the service then starts nothing.

#include "exec/setup_command.h"
#include "setup/step_io.h"

namespace norvex {

// How long the server is given to answer after its service was enabled (it may still be
// starting), asked once a second.
inline constexpr int kPostgresqlAnswerSeconds = 30;

// psql "SELECT 1" as postgres (without a terminal, as every user switch runs), until it
// answers or the time is up; status 1 when it never answered, which is an answer of the
// check, not a failed command.
SetupCommand PostgresqlAnswerCheckCommand();

// "The PostgreSQL database server is not running: ..." with where PostgreSQL's own error is.
std::string PostgresqlNotRunningMessage();

// Runs the check; 0 when the server answered (and in a dry run, which previews it), else
// io.Fail with PostgresqlNotRunningMessage.
int CheckPostgresqlAnswers(StepIo& io);

}  // namespace norvex
