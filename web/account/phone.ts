/** An international mobile number: "+", a digit from 1 to 9, then 6 to 14 more digits. */
const INTERNATIONAL = /^\+[1-9]\d{6,14}$/;

/**
 * The number typed in set-up, in the international form the SMS functions
 * take, or null when it can't be one. Without "+" it is read as North
 * American: eleven digits starting with 1 keep them, anything else gets "+1".
 */
export function normalizePhoneNumber(typed: string): string | null {
  const compact = typed.trim().replace(/[\s().-]/g, "");
  let number: string;
  if (compact.startsWith("+")) number = compact;
  else {
    const digits = compact.replace(/\D/g, "");
    number = digits.length === 11 && digits.startsWith("1") ? `+${digits}` : `+1${digits}`;
  }
  return INTERNATIONAL.test(number) ? number : null;
}
