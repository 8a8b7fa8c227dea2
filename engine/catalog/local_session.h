// The local session: the engine's session on a database this process
// reaches through its own file system. It owns the session's services and
// catalog, and the language objects (p-code program, machine, compiler,
// interpreter; while a database is open the evaluation context and the
// name environment) through which the catalog's calculations and conditions
// are made.
//
// The catalog layer does not know the language classes: the languages
// library installs a factory (IVazLanguageFactory) that makes them, and the
// session keeps them as opaque objects the languages cast back. Without an
// installed factory a session has no language objects and its factories
// answer nil.
//
// A database is a directory with a control file and one file per table
// part, or a single compound file (default extension ".vazd") that holds
// them all. Results are 0 or a negated engine message code recorded as the
// session's last error, except CreateDatabase (the interface's -54).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalog/catalog.h"
#include "engine/foundation/calculation.h"
#include "engine/foundation/encryption.h"
#include "engine/foundation/services.h"
#include "engine/storage/catalog_services.h"
#include "engine/storage/session.h"

namespace vaz {

class TVazLocalSession;

// One unit to compile: its file, the primary table and active class it is
// compiled for (the class whose members unqualified names reach), its
// source text (empty: read from FilePath; a ".job" extension makes the unit
// a report job), and whether it turned out to be a job (written by the
// compiler).
struct TRazUnitEntry {
  std::u16string FilePath;
  std::u16string PrimaryTable;
  std::u16string ActiveClassName;
  std::u16string Source;
  bool IsJob = false;
};
using TRazUnitList = std::vector<TRazUnitEntry>;

// What the languages library makes for a session. Every Create returns a
// new object owned by the session; the session passes itself so that an
// object can be made on the ones made before it (the interpreter on the
// machine, the context on the catalog's accessor set).
class IVazLanguageFactory {
 public:
  virtual ~IVazLanguageFactory() = default;

  // Made by Initialize in this order.
  virtual std::unique_ptr<TObject> CreateProgram(TVazLocalSession& session) = 0;
  virtual std::unique_ptr<TObject> CreateMachine(TVazLocalSession& session) = 0;
  // Without a name environment.
  virtual std::unique_ptr<TObject> CreateCompiler(TVazLocalSession& session) = 0;
  virtual std::unique_ptr<TObject> CreateInterpreter(TVazLocalSession& session) = 0;
  // Made by OpenDb before the catalog opens: the name environment over the
  // catalog, then the context over its accessor set.
  virtual std::unique_ptr<TObject> CreateEnvironment(TVazLocalSession& session) = 0;
  virtual std::unique_ptr<TObject> CreateContext(TVazLocalSession& session) = 0;
  // A new, unprepared object of that language on the session's environment
  // and context, owned by the caller; compiler errors raise.
  virtual TVazCalculation* CreateCalculation(TVazLocalSession& session, TVazExpressionSyntax kind,
                                             const std::u16string& source) = 0;
  virtual TVazCondition* CreateCondition(TVazLocalSession& session, TVazExpressionSyntax kind,
                                         const std::u16string& source) = 0;
  // A condition of that language on the session's environment whose
  // context is its own, over an accessor set holding only `accessor`: the
  // condition frees the context and the set with itself, the accessor stays
  // its owner's. Nil for a language it cannot make.
  virtual TVazCondition* CreateOwnContextCondition(TVazLocalSession& session, TVazExpressionSyntax kind,
                                                   const std::u16string& source, TVazAccessor& accessor) = 0;
  // Compiles a block of statements for the session's interpreter with
  // only relation rltn_idx available to its names: the code, handed back
  // to RunStatements. Compiler errors raise.
  virtual std::string CompileStatements(TVazLocalSession& session, const std::u16string& source,
                                        TVazRltnIdx rltn_idx) = 0;
  // Runs compiled statements on the session's context.
  virtual void RunStatements(TVazLocalSession& session, const std::string& code) = 0;
  // Clears the session's program, makes the catalog's open relations
  // available to the environment and compiles the units into the program.
  virtual void CompileProgram(TVazLocalSession& session, const TRazUnitList& unit_list,
                              const std::u16string& search_path) = 0;
};

// The factory every session initialised from now on uses (not owned; nil
// for none). Installed once by the languages library, by tests with fakes.
void SetLanguageFactory(IVazLanguageFactory* factory);
IVazLanguageFactory* LanguageFactory();

// Asked by UserBreak when CtrlU is not set: takes one pending key message
// of the calling thread and answers true for Ctrl+U. Installed by the UI
// layer; nil asks nothing.
using TVazUserBreakHook = std::function<bool()>;
void SetUserBreakHook(TVazUserBreakHook hook);

// The text of a directory database's control file.
inline constexpr char kControlFileText[] = "VivedAZ database control file for directory-based database";
inline constexpr char16_t kDatabaseFileExt[] = u".vazd";

class TVazLocalSession : public TVazSession, public IVazLocalSession {
 public:
  // Nothing is made yet: StopPrg and CtrlU false, MustBreak true.
  TVazLocalSession() = default;
  // Uninitialises when still initialised.
  ~TVazLocalSession() override;
  TVazLocalSession(const TVazLocalSession&) = delete;
  TVazLocalSession& operator=(const TVazLocalSession&) = delete;

  // ---- life ------------------------------------------------------------------------
  // Services, catalog and their hooks, a station number that is never 0,
  // and the language objects; 0.
  int16_t Initialize(int16_t session_hdl) override;
  // CloseDb, then frees the language objects, the catalog and the services.
  void Uninitialize() override;
  // True between a successful OpenDb and CloseDb (the services hold a data
  // file system).
  bool IsOpen() const override;
  bool GetIsOpen() const { return IsOpen(); }
  IVazLocalSession* AsLocalSession() override { return this; }

  // Opens the database the catalog's Location names with the catalog's
  // Exclusive, ReadOnly, SharedReadOnly, DeepFlush, CacheSize and Key:
  // an existing compound file is a single-file database, any other existing
  // file names its directory, an empty location or a directory is a
  // directory database, and a missing name without extension is the single
  // file with ".vazd" added. 0; -37 for a missing location or a container
  // that cannot be opened; -130 when exclusive use of a single file this
  // process has open is asked; minus the code the catalog's opening raised.
  // A failure gives back every file system it took. An open session
  // refuses (-52, "The database is already open") and stays as it is.
  int16_t OpenDb();
  // Frees the context and environment, closes the catalog and the file
  // systems; 0.
  int16_t CloseDb();
  // Gives back the services' data, lock and OS file systems (each when set).
  void CloseServices();
  // An empty database on disk: a directory (an existing one is accepted) or
  // a single compound file (".vazd" added when the name has no extension).
  // A managed database gets its two catalog tables. 0, or -54 when the
  // single file exists or either cannot be made. Raises Exception while the
  // session is open.
  int16_t CreateDatabase(TVazDatabaseType database_type, const std::u16string& database_name,
                         TVazManagementLevel management_level, TVazEncryptionMethod encryption_method,
                         const std::u16string& key);
  // Opens the database exclusively, deletes every table, closes it and
  // deletes the single file or the files directly in the directory. 0, the
  // failure of opening, or of the last table deletion (the database then
  // stays open).
  int16_t DeleteDatabase(const std::u16string& database_path, const std::u16string& key);
  // Compiles the units into the session's program (output_file is not
  // used). Raises Exception when no language factory is installed.
  void CompileProgram(const TRazUnitList& unit_list, const std::u16string& search_path,
                      const std::u16string& output_file);
  // CtrlU, or Ctrl+U reported by the UI layer's hook.
  bool UserBreak();
  // Asked before every record by the loops that CtrlU stops: UserBreak,
  // remembered in CtrlU.
  bool BreakRequested();
  // The local session in that slot of the session list; nil for an empty
  // slot, a handle outside the list and a session of another kind.
  static TVazLocalSession* LocalSessionOrNil(int16_t session_hdl);

  // The factories installed in the services: RuzurAZ and VivedSQL objects
  // from the language factory; nil for any other kind or without one.
  TVazCalculation* CalculationFactory(TVazExpressionSyntax kind, const std::u16string& source);
  TVazCondition* ConditionFactory(TVazExpressionSyntax kind, const std::u16string& source);
  // A condition with a context of its own over `accessor` (the factory's
  // CreateOwnContextCondition); nil without a factory or for another kind.
  TVazCondition* OwnContextConditionFactory(TVazExpressionSyntax kind, const std::u16string& source,
                                            TVazAccessor& accessor);
  // The installed factory the session was initialised with; nil for none.
  IVazLanguageFactory* Languages() const { return FLanguages; }

  // The local session registered under the handle; nil for an empty slot
  // (or an unknown handle). Raises EInvalidCast for a remote session.
  static TVazLocalSession* FindLocalSession(int16_t session_hdl);

  // ---- parts -------------------------------------------------------------------------
  int16_t Handle() const { return FHandle; }
  TVazServices* Services() override { return FServices.get(); }
  TVazCatalog* Catalog() override { return FCatalog.get(); }
  // The language objects (nil when not made); the languages cast them.
  TObject* DbContext() const { return FDbContext.get(); }
  TObject* DbEnvironment() const { return FDbEnvironment.get(); }
  TObject* Compiler() const { return FCompiler.get(); }
  TObject* Interpreter() const { return FInterpreter.get(); }
  TObject* Program() const { return FProgram.get(); }
  TObject* Machine() const { return FMachine.get(); }

  bool StopPrg = false;
  // Stop request of the long loops (export, search and replace, import);
  // other threads set it.
  std::atomic<bool> CtrlU{false};
  bool MustBreak = true;

 private:
  // The kind and final location of the database the catalog's Location
  // names; false with -37 recorded when it cannot be.
  bool ResolveLocation(std::u16string& location, bool& single_file);
  // Steps of OpenDb; each 0 or a negated code, the reference it took stored
  // in the services.
  int16_t TakeOSFileSystem(const std::u16string& name);
  int16_t TakeDataFileSystem(const std::u16string& location, bool single_file);
  void WriteControlFile(const std::u16string& location);
  int16_t OpenCatalog();
  void FreeDbLanguageObjects();
  void CreateCatalogTables(TVazEncryptionMethod encryption_method, const std::u16string& key);

  int16_t FHandle = 0;
  std::unique_ptr<TVazServices> FServices;
  std::unique_ptr<TVazCatalog> FCatalog;
  std::unique_ptr<TObject> FDbContext;
  std::unique_ptr<TObject> FDbEnvironment;
  std::unique_ptr<TObject> FCompiler;
  std::unique_ptr<TObject> FInterpreter;
  std::unique_ptr<TObject> FProgram;
  std::unique_ptr<TObject> FMachine;
  IVazLanguageFactory* FLanguages = nullptr;
};

}  // namespace vaz
