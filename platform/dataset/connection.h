// The connection base: a component that connects to a data store and keeps
// the datasets that depend on it as clients.
//
// Connected runs BeforeConnect, DoConnect, the clients' connect events and
// AfterConnect; disconnecting runs BeforeDisconnect, the clients' events,
// DoDisconnect and AfterDisconnect. While the component is loading, a
// requested connection waits for Loaded().
#pragma once

#include <functional>
#include <vector>

#include "platform/dataset/component.h"

namespace plat::dataset {

class TDataSet;

class TCustomConnection : public TComponent {
 public:
  using TConnectChangeEvent = std::function<void(TCustomConnection*, bool connecting)>;
  using TNotifyEvent = std::function<void(TCustomConnection*)>;

  explicit TCustomConnection(TComponent* owner = nullptr);
  ~TCustomConnection() override;

  void Open() { SetConnected(true); }
  void Close() { SetConnected(false); }
  bool Connected() const { return GetConnected(); }
  void SetConnected(bool value);

  // The client datasets, in order of registration.
  int DataSetCount() const { return static_cast<int>(clients_.size()); }
  TDataSet* DataSets(int index) const;
  // Adds a client (once); `event` hears of connects and disconnects.
  virtual void RegisterClient(TDataSet* client, TConnectChangeEvent event = {});
  virtual void UnRegisterClient(TDataSet* client);

  TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

 protected:
  virtual bool GetConnected() const { return false; }
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  void Loaded() override;
  void SendConnectEvent(bool connecting);

 private:
  struct Client {
    TDataSet* dataset;
    TConnectChangeEvent event;
  };
  std::vector<Client> clients_;
  bool streamed_connected_ = false;
};

}  // namespace plat::dataset
