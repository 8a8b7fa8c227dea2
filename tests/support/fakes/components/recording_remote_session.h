// A remote session for the engine interface's tests: it records every call
// that reaches it, as a line of text, and answers with a preset result. No
// server is involved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/remote_session.h"

namespace testsupport {

class RecordingRemoteSession : public vaz::components::IVazRemoteSession {
 public:
  bool IsOpen() const override { return open; }
  int16_t Initialize(int16_t session_hdl) override {
    calls.push_back("Initialize(" + std::to_string(session_hdl) + ")");
    return initialize_result;
  }
  void Uninitialize() override { calls.push_back("Uninitialize"); }
  int16_t RemoteSessHdl() const override { return remote_sess_hdl; }
  void SetServerTimeout(int32_t milliseconds) override {
    calls.push_back("SetServerTimeout(" + std::to_string(milliseconds) + ")");
  }
  int16_t VazGenericInt16(int16_t request, int16_t table_hdl) override {
    calls.push_back("VazGenericInt16(" + std::to_string(request) + "," + std::to_string(table_hdl) + ")");
    return result16;
  }
  int32_t VazGenericInt32(int16_t request, int16_t table_hdl) override {
    calls.push_back("VazGenericInt32(" + std::to_string(request) + "," + std::to_string(table_hdl) + ")");
    return result32;
  }

  int16_t VazSessDelete(int16_t sess_hdl) override { return Record("VazSessDelete(" + std::to_string(sess_hdl) + ")"); }
  int16_t VazSessOpenDb(int16_t sess_hdl, const std::u16string& location, const std::u16string&,
                        const std::u16string&, uint16_t attributes) override {
    return Record("VazSessOpenDb(" + std::to_string(sess_hdl) + "," + std::to_string(location.size()) + "," +
                  std::to_string(attributes) + ")");
  }
  int16_t VazSessSetNetParams(int16_t sess_hdl, const vaz::components::TVazNetParams& params) override {
    return Record("VazSessSetNetParams(" + std::to_string(sess_hdl) + "," + std::to_string(params.ServerTimeout) +
                  ")");
  }
  int32_t VazSessGetTableNames(std::u16string& table_names, int32_t max_len) override {
    Record("VazSessGetTableNames(" + std::to_string(max_len) + ")");
    table_names = u"A;B";
    return 3;
  }

  // Records a call of another proxy and returns the preset 16-bit answer.
  int16_t Record(std::string call) {
    calls.push_back(std::move(call));
    return result16;
  }

  bool open = true;
  int16_t initialize_result = 0;
  int16_t remote_sess_hdl = 7;
  int16_t result16 = 0;
  int32_t result32 = 0;
  // The calls, also readable after the session list freed the session.
  std::shared_ptr<std::vector<std::string>> shared_calls = std::make_shared<std::vector<std::string>>();
  std::vector<std::string>& calls = *shared_calls;
};

}  // namespace testsupport
