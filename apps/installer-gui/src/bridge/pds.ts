/**
 * The sign-in summary shown while no settings have been loaded: the same
 * sentence the core gives for its default provider, so the line does not change
 * wording once the settings arrive.
 */
export const FALLBACK_PDS_SUMMARY = 'Sign in with Bluesky handles (for example alice.bsky.social).';
