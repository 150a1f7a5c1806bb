// A plugin for clang-tidy (`clang-tidy --load=...`) that keeps its checks'
// matching to the declarations of the translation unit that are not in a
// system header. Whatever a check finds in a system header is thrown away
// unshown, yet clang-tidy matched every check against the whole standard
// library, GoogleTest and Boost in every file, which was a third of its time;
// the code of the tool, its tests and its benchmarks is matched as before,
// and the static analyser, which analyses the main file's functions only,
// is not touched. (Later releases of clang-tidy do the same by default.)

#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/Decl.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendPluginRegistry.h>

#include <memory>
#include <string>
#include <vector>

namespace {

class OwnDeclarations : public clang::ASTConsumer {
 public:
  void HandleTranslationUnit(clang::ASTContext& context) override {
    const clang::SourceManager& sources = context.getSourceManager();
    std::vector<clang::Decl*> own;
    for (clang::Decl* declaration : context.getTranslationUnitDecl()->decls()) {
      const clang::SourceLocation at = sources.getExpansionLoc(declaration->getLocation());
      if (at.isInvalid() || !sources.isInSystemHeader(at)) own.push_back(declaration);
    }
    context.setTraversalScope(own);
  }
};

// Runs before clang-tidy's own consumer, so that its matching sees the scope.
class OwnDeclarationsAction : public clang::PluginASTAction {
 protected:
  std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance& /*compiler*/,
                                                        llvm::StringRef /*file*/) override {
    return std::make_unique<OwnDeclarations>();
  }
  bool ParseArgs(const clang::CompilerInstance& /*compiler*/,
                 const std::vector<std::string>& /*arguments*/) override {
    return true;
  }
  ActionType getActionType() override { return AddBeforeMainAction; }
};

const clang::FrontendPluginRegistry::Add<OwnDeclarationsAction> kRegistered(
    "own-declarations", "match clang-tidy's checks outside system headers only");

}  // namespace
