#include "components/cmpbintagutil/cmpbintagutil.h"

#include "components/cm/component.h"
#include "components/cmpbintagutil/medium.h"

namespace obrinda {
namespace {

ResultCode OnHook(uint32_t hook, Word, Word) {
  if (hook == CH_EXIT) btag::ShrinkStreamBuffer();
  return ERR_OK;
}

constexpr ApiEntry kApi[] = {
    OBRINDA_FUNCTION(BTagWriterInit2),
    OBRINDA_FUNCTION(BTagWriterInit),
    OBRINDA_FUNCTION(BTagWriterFileInit),
    OBRINDA_FUNCTION(BTagWriterFileInit2),
    OBRINDA_FUNCTION(BTagWriterFileStreamInit),
    OBRINDA_FUNCTION(BTagWriterStartService),
    OBRINDA_FUNCTION(BTagWriterFinishService),
    OBRINDA_FUNCTION(BTagWriterFinish),
    OBRINDA_FUNCTION(BTagWriterStartTag),
    OBRINDA_FUNCTION(BTagWriterEndTag),
    OBRINDA_FUNCTION(BTagWriterAppendBlob),
    OBRINDA_FUNCTION(BTagWriterAppendString),
    OBRINDA_FUNCTION(BTagWriterAppendWString),
    OBRINDA_FUNCTION(BTagWriterAppendRaw),
    OBRINDA_FUNCTION(BTagWriterAppendFillBytes),
    OBRINDA_FUNCTION(BTagWriterAppendDummyBytes),
    OBRINDA_FUNCTION(BTagWriteSingleTag),
    OBRINDA_FUNCTION(BTagWriteSingleTag2),
    OBRINDA_FUNCTION(BTagWriterSwitchBuffer),
    OBRINDA_FUNCTION(BTagWriterGetAvailableBuffer),
    OBRINDA_FUNCTION(BTagWriterCreateSavepoint),
    OBRINDA_FUNCTION(BTagWriterRestoreSavepoint),
    OBRINDA_FUNCTION(BTagSwapHeader),
    OBRINDA_FUNCTION(BTagReaderInit),
    OBRINDA_FUNCTION(BTagReaderFileInit),
    OBRINDA_FUNCTION(BTagReaderPeekNext),
    OBRINDA_FUNCTION(BTagReaderMoveNext),
    OBRINDA_FUNCTION(BTagReaderSkipContent),
    OBRINDA_FUNCTION(BTagReaderGetTagId),
    OBRINDA_FUNCTION(BTagReaderGetTagLen),
    OBRINDA_FUNCTION(BTagReaderIsDataTag),
    OBRINDA_FUNCTION(BTagReaderGetComplexContent),
    OBRINDA_FUNCTION(BTagReaderGetContent),
    OBRINDA_FUNCTION(BTagReaderGetString),
    OBRINDA_FUNCTION(BTagReaderCreateSavepoint),
    OBRINDA_FUNCTION(BTagReaderRestoreSavepoint),
    OBRINDA_FUNCTION(BTagReaderGetFirstTag),
    OBRINDA_FUNCTION(BTagReaderGetNextTag),
};
constexpr Component kCmpBinTagUtil{.id = ComponentId::kCmpBinTagUtil, .api = kApi, .hook = OnHook};

}  // namespace

extern "C" OBRINDA_API ResultCode CmpBinTagUtil__Entry(ComponentInitRecord* record) {
  return Attach<kCmpBinTagUtil>(record);
}

}  // namespace obrinda
