// The admin stage of the terminal flow.

#include "setup/admin_step.h"
#include "terminal/terminal_stages.h"
#include "terminal/terminal_step_io.h"

namespace norvex {
namespace {

// The flow's roll-back guard keeps the file's identity; the chown is checked against it.
class GuardedAdminRecord : public AdminRecord {
 public:
  explicit GuardedAdminRecord(AdminConfigGuard& guard) : guard_(guard) {}

  void Publishing() override { guard_.Arm(); }
  void Published(const std::string&, const AdminConfigSnapshot& snapshot) override {
    snapshot_ = snapshot;
    guard_.RecordSnapshot(snapshot);
  }
  void Verify(const std::filesystem::path& path, const std::string&) override {
    VerifyAdminConfigIs(path, snapshot_);
  }

 private:
  AdminConfigGuard& guard_;
  AdminConfigSnapshot snapshot_;
};

}  // namespace

bool TerminalAdminStage(SetupContext& setup, AdminConfigGuard& guard,
                        const std::filesystem::path& admin_path, std::string& password,
                        const std::vector<std::string>& secrets,
                        terminal::TerminalStreams streams) {
  password.clear();
  TerminalStepIo io(setup, streams, secrets);
  GuardedAdminRecord record(guard);
  return CreateAdminConfig(io, admin_path, AdminOrder::TerminalStage, record, password) == 0;
}

}  // namespace norvex
