import { loadBinding } from "../../core/native/bridge";
import { isDesktopRuntime, NO_NATIVE_BRIDGE } from "../../core/native/ipc";
import { toast } from "../../core/toast/store";

/**
 * Opens a meeting's link with the system's handler, through the shell's opener,
 * which opens web and mail addresses only. Never throws.
 */
export async function openMeetingLink(url: string): Promise<void> {
  try {
    // Links come from outside invitations: outside the shell the page never opens them itself.
    if (!isDesktopRuntime()) throw new Error(NO_NATIVE_BRIDGE);
    await (await loadBinding("opener")).openUrl(url);
  } catch (error) {
    toast.error("Couldn't open meeting link", error instanceof Error ? error.message : typeof error === "string" ? error : "Unknown error");
  }
}

// Hosts that are this machine or its local network: a link from an invitation
// must not point the browser there. The canonical host is tested, so "127.1",
// "0x7f.1" and "[::ffff:127.0.0.1]" reach these in their plain forms.
const PRIVATE_IPV4 = /^(?:0\.0\.0\.0|127\.[\d.]+|10\.[\d.]+|192\.168\.[\d.]+|172\.(?:1[6-9]|2\d|3[01])\.[\d.]+|169\.254\.[\d.]+)/;
const PRIVATE_IPV6 = /^\[?(?:::1|fc[0-9a-f]{2}:|fd[0-9a-f]{2}:|fe80:)|^\[::\]$/;
const MAPPED_IPV4 = /^\[::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})\]$/;

function isPrivateHost(hostname: string): boolean {
  const host = hostname.toLowerCase().replace(/\.$/, "");
  if (host.startsWith("localhost") || host.endsWith(".localhost")) return true;
  if (PRIVATE_IPV4.test(host) || PRIVATE_IPV6.test(host)) return true;
  const mapped = MAPPED_IPV4.exec(host);
  if (!mapped) return false;
  const [high, low] = [parseInt(mapped[1]!, 16), parseInt(mapped[2]!, 16)];
  return PRIVATE_IPV4.test(`${high >> 8}.${high & 255}.${low >> 8}.${low & 255}`);
}

/** The event's online-meeting link when it is a plain web address off this machine and its network, as stored; else null. */
export function safeMeetingUrl(metadata: unknown): string | null {
  if (typeof metadata !== "object" || metadata === null || Array.isArray(metadata)) return null;
  const stored = (metadata as { meeting_url?: unknown }).meeting_url;
  if (typeof stored !== "string" || !/^https?:\/\//i.test(stored)) return null;
  let url: URL;
  try {
    url = new URL(stored);
  } catch {
    return null;
  }
  if (url.username || url.password || (url.protocol !== "http:" && url.protocol !== "https:")) return null;
  return isPrivateHost(url.hostname) ? null : stored;
}

/**
 * Host names of the video-meeting services whose invitations we recognise in
 * an event's title or notes: Zoom, Google Meet, Microsoft Teams (work and
 * personal), Webex, Whereby, Jitsi Meet, Amazon Chime, GoTo Meeting (two),
 * BlueJeans and Around.
 */
export const VIDEO_MEETING_HOST_PATTERN =
  /zoom\.us|meet\.google\.com|teams\.microsoft\.com|teams\.live\.com|webex\.com|whereby\.com|meet\.jit\.si|chime\.aws|gotomeeting\.com|gotomeet\.me|bluejeans\.com|around\.co/i;

/** An event with a safe link, or with a video-meeting host named in its title or notes. */
export function looksLikeOnlineMeeting(event: { meetingUrl: string | null; title: string | null; notes: string | null }): boolean {
  if (event.meetingUrl) return true;
  return VIDEO_MEETING_HOST_PATTERN.test(`${event.title ?? ""}\n${event.notes ?? ""}`);
}

/** The link's host name, for tooltips; the text itself when it is no URL. */
export function meetingLinkHost(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return url;
  }
}
