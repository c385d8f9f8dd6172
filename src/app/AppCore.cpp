// Settings, preferences and the video list.
