// The meeting assistant chat, for the live page, the pop-out and the review.
export { streamMeetingAssistant, parseAssistantEvents, type AssistantCallbacks } from "../../shared/answer-stream/assistant-stream";
export {
  useLiveAssistantChat,
  useMeetingAssistantChat,
  meetingAssistantStream,
  type AssistantStream,
  type LiveAssistantChat,
  type MeetingAssistantChat,
} from "./chat";
export { ChatBubble, SourceChips, sourceHost } from "./ChatBubble";
export { ChatMessageList } from "./ChatMessageList";
export { LiveAskForm } from "./LiveAskForm";
export {
  ASK_SCOPE_COPY,
  ASK_SCOPE_OPTIONS,
  MEETING_CHAT_SUGGESTIONS,
  chatHistory,
  finishStreamingMessage,
  type AskScope,
  type AssistantChatMessage,
} from "./vocabulary";
