#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UAppObjects.h"
#include "UConvertTypeOptions.h"
#include "UStringUtil.h"

// Creates the sessions of each convert type and their option objects. Which
// concrete class serves a source or destination type in a role
// ("SourceOptions", "DestOptions", ...) is looked up in two registries of
// class names; the classes themselves are created by name through the class
// registry, where the layers above the engine register them. The factory also
// knows the session kinds: file extension, convert type, recent-file list and
// INI section.
namespace tabulith {

class TConvertSession;
class TConvertSessionExecutor;
class TDestOptions;
class TDestSetOptions;
class TItemMapOptions;
class TOutputer;
class TSourceOptions;
class TSourceSetChoiceOptions;
class TSourceSetOptions;

inline constexpr const char* kRoleSourceOptions = "SourceOptions";
inline constexpr const char* kRoleSourceSetChoiceOptions = "SourceSetChoiceOptions";
inline constexpr const char* kRoleDestOptions = "DestOptions";

class TConvertSessionObjectFactory : public TSessionObjectFactory {
 public:
  ~TConvertSessionObjectFactory() override;

  // The path's extension equals a registered extension exactly.
  virtual bool IsSessionFile(const std::string& path) const;
  // Creates the session for the file's convert type (from the file's keys,
  // else from its extension) and loads it. Throws what the loading throws.
  virtual std::unique_ptr<TConvertSession> LoadSession(const std::string& path);
  virtual std::unique_ptr<TConvertSessionExecutor> NewExecutor();
  // A log outputer writing to `logFile` (the session file is not used).
  virtual std::unique_ptr<TOutputer> NewOutputer(const std::string& sessionFile,
                                                 const std::string& logFile);
  virtual void RegisterSessionTypes() = 0;
  virtual void RegisterSessionFileSettings() = 0;
  virtual void RegisterExtraTypes() = 0;
  virtual void RegisterClasses() = 0;
  // The field-map page keeps its optional columns.
  virtual bool ShowFieldMapOptions() const { return true; }

  // The class name registered for a type and role. Throws Exception
  // "TConvertSessionObjectFactory.GetSourceTypeClass TryGetValue False Error
  // SourceType/ClassType: <type>/<role>" for an unknown role and "... Result
  // Empty Error ..." for a type without a class; "Csv" and "Tsv" are looked up
  // as "Txt". The destination form says GetDestTypeClass and DestType.
  std::string GetSourceTypeClass(const std::string& type, const std::string& role) const;
  std::string GetDestTypeClass(const std::string& type, const std::string& role) const;

  std::unique_ptr<TSourceOptions> NewSourceOptions(const std::string& type) const;
  std::unique_ptr<TSourceSetChoiceOptions> NewSourceSetChoiceOptions(const std::string& type) const;
  std::unique_ptr<TDestOptions> NewDestOptions(const std::string& type) const;
  // By set type (1-to-1, N-to-1, N-to-N); throws Exception
  // "TConvertSessionObjectFactory.<operation> Error ConvertTypeOptions: <description>"
  // when none applies.
  std::unique_ptr<TSourceSetOptions> NewSourceSetOptions(const TConvertTypeOptions& type);
  std::unique_ptr<TDestSetOptions> NewDestSetOptions(const TConvertTypeOptions& type);
  std::unique_ptr<TItemMapOptions> NewItemMapOptions(const TConvertTypeOptions& type) const;
  // A session of the type with the file setting registered for it.
  std::unique_ptr<TConvertSession> NewSession(std::unique_ptr<TConvertTypeOptions> type);

  // The convert type registered for an extension (".jif"), ignoring letter
  // case; empty when none.
  std::string ConvertTypeOfExtension(const std::string& extension) const;
  // The file setting of a convert type; an empty setting when none.
  TSessionFileSetting SessionFileSettingOf(const std::string& convertType) const;
  static std::string SetKindWord(const std::string& type) {
    return TConvertTypeOptions::SetKindWordOf(type);
  }
  static bool IsFileType(const std::string& type);

  void RegisterSessionType(const std::string& extension, const std::string& convertType);
  void RegisterSessionFileSetting(const std::string& convertType, TSessionFileSetting setting);
  // Adds or replaces the class name of a type in a role.
  void RegisterSourceClass(const std::string& type, const std::string& role,
                           const std::string& className);
  void RegisterDestClass(const std::string& type, const std::string& role,
                         const std::string& className);

 protected:
  // Runs the four registrations in order; the concrete factory calls it from
  // its constructor.
  void RegisterAll();

 private:
  using TRoleRegistry = std::map<std::string, std::map<std::string, std::string>>;
  static std::string TypeClass(const TRoleRegistry& registry, const std::string& operation,
                               const std::string& typeLabel, const std::string& type,
                               const std::string& role);

  std::vector<std::pair<std::string, std::string>> sessionTypes_;  // extension = convert type
  std::map<std::string, TSessionFileSetting> sessionFileSettings_;
  TRoleRegistry sourceRegistry_;
  TRoleRegistry destRegistry_;
};

// The process-wide session object factory of the application; throws
// Exception "TConvertApp not create." without an application and
// "No session object factory." when the application has none.
TConvertSessionObjectFactory& GlobalSessionObjectFactory();

}  // namespace tabulith
