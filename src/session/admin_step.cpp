// The admin console step of the web wizard.

#include <stdexcept>

#include "base/secret.h"
#include "exec/announcement.h"
#include "session/events.h"
#include "session/protocol.h"
#include "session/session_context.h"
#include "session/session_state.h"
#include "session/session_step_io.h"
#include "session/web_steps.h"
#include "session/admin_record.h"
#include "setup/admin_config.h"
#include "setup/catalog.h"

namespace norvex {
namespace {

constexpr const char* kResuming = "Resuming wizard-created admin configuration.";
constexpr const char* kResumeWithoutPassword =
    "Cannot resume admin configuration without its generated password.";

// The dry run shows the publishing command and what it would do; no password exists.
int PreviewWebAdminStep(WsCodec& codec, const SessionContext& ctx) {
  const std::filesystem::path& path = ctx.admin_config_path;
  // The first callback shows the command as a prompt line, the second sends the dry-run notice in
  // place of real output.
  ctx.setup.RunCommandWithInput(
      AdminConfigWriteCommand(path), "", {},
      [&](const SetupCommand& command, bool, bool) {
        SendOutput(codec, PromptLine(command), {});
      },
      [&](bool) { SendOutput(codec, kAdminDryRunNotice, {}); });
  // The secrets list is empty because the preview generates no password.
  if (web::Run(AdminConfigChownCommand(path), codec, ctx, {}) != 0) return 1;
  if (web::Run(DirectorRestartCommand(), codec, ctx, {}) != 0) return 1;
  SendJson(codec, AdminCredentialsDryRunEvent().release());
  return 0;
}

void RecordCreatedAdminConfig(const std::string& password, const AdminConfigSnapshot& snapshot) {
  // One lock covers all four fields; VerifyAdminConfigUnchanged later compares the file with them.
  LockedSessionState state;
  state->admin_password = password;
  state->admin_created = true;
  state->admin_file_device = snapshot.device;
  state->admin_file_inode = snapshot.inode;
}

// First attempt: refuses an existing file, publishes a new one and records it. Returns the
// publishing command's status; on success password holds the new password.
int WriteWebAdminConfig(WsCodec& codec, const SessionContext& ctx, std::string& password) {
  const std::filesystem::path& path = ctx.admin_config_path;
  std::vector<std::string> secrets = KnownSessionSecrets();
  // Any nonzero status of the test counts as an existing file, and the refusal comes before a
  // password is generated.
  if (web::Run(PathAbsentTestCommand(path), codec, ctx, secrets) != 0) {
    throw std::runtime_error(OverwriteRefusalMessage({path.string()}));
  }
  password = GenerateSecret(kAdminPasswordLength);
  const std::string text = AdminConfigText(password);
  // Added before the write command runs, so that command already gets the new password among its
  // secrets.
  secrets.push_back(password);
  const int rc = web::RunWithInput(AdminConfigWriteCommand(path), text, codec, ctx, secrets);
  // Read back whatever the status was: the command may have failed after the file was in place.
  const std::optional<AdminConfigSnapshot> snapshot = ReadAdminConfiguration(path);
  // Recorded even when the command failed after publishing, so that rollback finds it.
  if (WrittenAsExpected(snapshot, text)) RecordCreatedAdminConfig(password, *snapshot);
  // The command's own failure takes precedence. The exception below is left for a command that
  // reported success although the file does not hold the expected text.
  if (rc != 0) return rc;
  if (!WrittenAsExpected(snapshot, text)) throw std::runtime_error(kAdminNotWrittenAsExpected);
  return 0;
}

}  // namespace

// Runs the admin step so that it can be repeated. A first attempt writes and records the file,
// while a later one finds the record, verifies the file and skips the writing. Both then share the
// ownership change, a second check, the restart and the sending of the credentials. If the
// ownership change or restart fails, the record stays, and the next call resumes with the same
// password instead of refusing the existing file.
int CreateAdmin(WsCodec& codec, const SessionContext& ctx) {
  if (ctx.setup.IsDryRun()) return PreviewWebAdminStep(codec, ctx);

  bool recorded = false;
  std::string password;
  {
    // Copied out in a short scope, so the state is not held while commands run.
    LockedSessionState state;
    recorded = state->admin_created;
    password = state->admin_password;
  }
  if (recorded && password.empty()) throw std::runtime_error(kResumeWithoutPassword);

  if (recorded) {
    VerifyAdminConfigUnchanged(ctx.admin_config_path, password);
    SendOutput(codec, kResuming, KnownSessionSecrets());
  } else if (const int rc = WriteWebAdminConfig(codec, ctx, password); rc != 0) {
    return rc;
  }

  std::vector<std::string> secrets = KnownSessionSecrets();
  secrets.push_back(password);
  if (web::Run(AdminConfigChownCommand(ctx.admin_config_path), codec, ctx, secrets) != 0) return 1;
  // Checked again between the ownership change and the restart, so the director is not restarted
  // on a file that was swapped meanwhile. On a first attempt this relies on the record made by
  // WriteWebAdminConfig.
  VerifyAdminConfigUnchanged(ctx.admin_config_path, password);
  if (web::Run(DirectorRestartCommand(), codec, ctx, secrets) != 0) return 1;
  SendAdminCredentials(codec, ctx.peer_is_loopback, password);
  return 0;
}

}  // namespace norvex
