// The "admin" request handler of the web wizard.

#include <stdexcept>

#include "session/created_admin_config.h"
#include "session/events.h"
#include "session/protocol.h"
#include "session/session_context.h"
#include "session/session_step_io.h"
#include "session/step_table.h"
#include "session/wizard_session.h"
#include "setup/admin_operation.h"

namespace norvex {
namespace {

constexpr const char* kResuming = "Resuming wizard-created admin configuration.";
constexpr const char* kResumeWithoutPassword =
    "Cannot resume admin configuration without its generated password.";

// The session state keeps the password and the file's identity, so that a repeated step
// resumes and the roll-back removes only this file.
class SessionAdminRecord : public AdminRecord {
 public:
  // Keeps references only, so the wizard and the path trust must outlive the record.
  SessionAdminRecord(WizardSession& wizard, const PathTrust& trust)
      : wizard_(wizard), trust_(trust) {}

  void Published(const std::string& password, const AdminConfigSnapshot& snapshot) override {
    // The four fields are set under one state lock, so a session that takes the lock does not find
    // admin_created set without the matching password and file identity.
    LockedSessionState state(wizard_);
    state->admin_password = password;
    state->admin_created = true;
    state->admin_file_device = snapshot.device;
    state->admin_file_inode = snapshot.inode;
  }
  void Verify(const std::filesystem::path& path, const std::string& password) override {
    VerifyAdminConfigUnchanged(wizard_, path, trust_, password);
  }

 private:
  WizardSession& wizard_;
  const PathTrust& trust_;
};

}  // namespace

int CreateAdmin(WsCodec& codec, const SessionContext& ctx) {
  SessionAdminRecord record(ctx.wizard, ctx.setup.path_trust());
  if (ctx.setup.IsDryRun()) {
    SessionStepIo io(codec, ctx);
    std::string none;
    if (CreateAdminConfig(io, ctx.admin_config_path, record, none) != 0) {
      return 1;
    }
    SendJson(codec, AdminCredentialsDryRunEvent().release());
    return 0;
  }

  bool recorded = false;
  std::string password;
  {
    // The inner scope releases the state before the steps below, because
    // VerifyAdminConfigUnchanged and Published take it themselves.
    LockedSessionState state(ctx.wizard);
    recorded = state->admin_created;
    password = state->admin_password;
  }
  // Resuming needs the password twice: to compare the file with its expected text, and to show the
  // credentials at the end.
  if (recorded && password.empty()) throw std::runtime_error(kResumeWithoutPassword);

  SessionStepIo io(codec, ctx);
  if (recorded) {
    // Checked before the remaining steps run, so a file that was replaced or edited since it was
    // recorded ends the resume with an exception.
    VerifyAdminConfigUnchanged(ctx.wizard, ctx.admin_config_path, ctx.setup.path_trust(), password);
    io.Say(kResuming);
    if (FinishAdminConfig(io, ctx.admin_config_path, password, record) != 0) return 1;
  } else if (const int rc =
                 web::PublishAndFinishAdminConfig(io, ctx.admin_config_path, record, password);
             rc != 0) {
    return rc;
  }
  // Reached by a fresh run and a resumed one alike, and only once the steps succeeded. A fresh run
  // has filled password through the reference by now.
  SendAdminCredentials(codec, ctx.peer_is_loopback, password);
  return 0;
}

}  // namespace norvex

namespace norvex::web {

int PublishAndFinishAdminConfig(StepIo& io, const std::filesystem::path& path,
                                AdminRecord& record, std::string& password) {
  // A failed publish may still have left the new file behind, so the record is offered the chance
  // to note it before the original status is returned. Recording does not turn the failure into a
  // success, and the finishing steps are skipped.
  if (const int rc = PublishAdminConfig(io, path, record, password); rc != 0) {
    RecordAdminConfigIfPublished(path, io.setup().path_trust(), password, record);
    return rc;
  }
  return FinishAdminConfig(io, path, password, record);
}

}  // namespace norvex::web
